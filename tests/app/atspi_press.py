#!/usr/bin/python3
"""Presses the push button of the program with the given process id (a message box's OK).
Prints "pressed" when it found one."""
import sys

import pyatspi

want_pid = int(sys.argv[1])


def find_button(node, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for child in node:
            found = find_button(child, depth + 1)
            if found:
                return found
    except Exception:
        pass
    return None


for app in pyatspi.Registry.getDesktop(0):
    try:
        if app and app.get_process_id() == want_pid:
            button = find_button(app)
            if button:
                button.queryAction().doAction(0)
                print("pressed")
                break
    except Exception:
        pass
