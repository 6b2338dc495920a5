#!/usr/bin/python3
"""Asks a program's accessibility objects again and again and reports how long it answers.

    atspi_probe.py PID NAME SECONDS READY_FILE

Finds the object NAME of the program, writes READY_FILE, then for SECONDS reads the object's
name, state and text in a loop and prints "calls=N max_ms=M" (M the slowest answer).
"""
import sys
import time

import pyatspi

pid, name, seconds, ready = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4]


def find(node, depth=0):
    if node is None or depth > 80:
        return None
    try:
        if node.name == name:
            return node
        for child in node:
            found = find(child, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None


target = None
end = time.monotonic() + 30
while target is None and time.monotonic() < end:
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                target = find(app)
        except Exception:
            pass
    if target is None:
        time.sleep(0.2)
if target is None:
    print("not found")
    sys.exit(1)
open(ready, "w").write("ready\n")

calls, slowest = 0, 0.0
end = time.monotonic() + seconds
while time.monotonic() < end:
    start = time.monotonic()
    target.name
    target.getState().contains(pyatspi.STATE_SHOWING)
    target.getRoleName()
    slowest = max(slowest, time.monotonic() - start)
    calls += 1
    time.sleep(0.05)
print("calls=%d max_ms=%d" % (calls, int(slowest * 1000)))
