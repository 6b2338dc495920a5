#!/usr/bin/python3
"""Reads a text control of a running program through the accessibility bus, as a screen reader
working by offsets does, and prints what it was told as one JSON object.

    atspi_text.py PID NAME STEP...

NAME is the accessible name of the control (the object of that name that has a text). Steps, in
order:
    text:A:B     getText(A, B)
    char:A       getCharacterAtOffset(A), as a string
    word:A       getTextAtOffset(A, word start): [text, start, end]
    select:A:B   sets the selection (the first one, or a new one) to A..B
    caret:A      moves the caret to A
The object printed holds "count" (the character count), "caret", "selection" ([start, end] or
null) read before the steps, and each step's answer under the step itself.
"""
import json
import sys
import time

import pyatspi


def applications(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                yield app
        except Exception:
            pass


def find_text(node, name, depth=0):
    if node is None or depth > 80:
        return None
    try:
        if node.name == name:
            try:
                node.queryText()
                return node
            except NotImplementedError:
                pass
        for child in node:
            found = find_text(child, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None


def main():
    pid, name, steps = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    node = None
    end = time.monotonic() + 30
    while node is None and time.monotonic() < end:
        for app in applications(pid):
            node = find_text(app, name)
            if node is not None:
                break
        if node is None:
            time.sleep(0.2)
    if node is None:
        print(json.dumps({"error": "no text control " + name}))
        return 1
    text = node.queryText()
    told = {"count": text.characterCount, "caret": text.caretOffset, "selection": None}
    if text.getNSelections() > 0:
        told["selection"] = list(text.getSelection(0))
    for step in steps:
        kind, *numbers = step.split(":")
        numbers = [int(n) for n in numbers]
        if kind == "text":
            told[step] = text.getText(numbers[0], numbers[1])
        elif kind == "char":
            told[step] = chr(text.getCharacterAtOffset(numbers[0]))
        elif kind == "word":
            told[step] = list(text.getTextAtOffset(numbers[0], pyatspi.TEXT_BOUNDARY_WORD_START))
        elif kind == "select":
            if text.getNSelections() > 0:
                told[step] = text.setSelection(0, numbers[0], numbers[1])
            else:
                told[step] = text.addSelection(numbers[0], numbers[1])
        elif kind == "caret":
            told[step] = text.setCaretOffset(numbers[0])
    print(json.dumps(told, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
