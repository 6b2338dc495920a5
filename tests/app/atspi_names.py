#!/usr/bin/python3
"""Prints the accessible names of every object of the program with the given process id."""
import sys

import pyatspi

want_pid = int(sys.argv[1])
names = set()


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    try:
        if node.name:
            names.add(node.name)
        for child in node:
            walk(child, depth + 1)
    except Exception:
        pass


for app in pyatspi.Registry.getDesktop(0):
    try:
        if app and app.get_process_id() == want_pid:
            walk(app)
    except Exception:
        pass
print("\n".join(sorted(names)))
