#!/usr/bin/python3
"""Works a running program's window as a user would, through the accessibility bus.

    drive_window.py PID COMMAND ARGS...

Commands (each waits up to --timeout seconds, 60 by default, for what it needs):
    wait NAME              until a control of that name is showing
    gone NAME              until no control of that name is showing
    enabled NAME...        until a control of one of these names is showing and enabled
    click NAME             clicks the showing, enabled control of that name
    text NAME              prints the text of the showing control of that name
    waittext NAME          until that control shows a non-empty text; prints it
    choose FILE...         in the open-file dialog, chooses the files (all in one folder)
    typeenter TEXT [SHOWN] in the open-file dialog, types TEXT into the location field, waits
                           until the field shows SHOWN (the toolkit's completion; TEXT when not
                           given, * for no wait), presses Return and waits until it was taken
                           (the dialog closed or the field changed); prints what the field showed
    listed NAME...         until the open-file dialog, still open, lists these names in its file
                           list; fails at once when the dialog has closed
    key KEY                presses the key (an xdotool key name) in the focused window
    startwait BUTTON NAME N  clicks BUTTON, waits until N showing controls named NAME hold a
                           text, and prints the seconds between the click and that moment
    selections NAME SECONDS  for that long, prints each new selection of the text control
                           NAME as "start end selected-text"
    selections NAME --while OTHER [BUTTON]  the same from when the control OTHER shows until
                           it no longer shows; with BUTTON, clicks it first (once the text is
                           found, so that nothing is missed)
    save FILE              in the save-file dialog, saves as FILE
    hold NAME SECONDS      presses the mouse on the control NAME, holds it, releases it
    hold NAME --until FILE   the same, released once FILE exists
    hold NAME --after OTHER SECONDS  the same, released SECONDS after the control OTHER shows;
                           prints the seconds between the press and the release
    closebox               closes the message box that is up and prints its text
    runwait BUTTON NAME    clicks BUTTON, waits until the control NAME shows (told by the
                           accessibility event, checked now and then as well) and prints the
                           seconds between the click and that moment, then how it was seen
Exits with 1 and a message when something does not turn up in time.
"""
import contextlib
import fcntl
import os
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 60.0


def fail(message):
    print(message)
    sys.exit(1)


def applications(pid):
    apps = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                apps.append(app)
        except Exception:
            pass
    return apps


def walk(node, found, depth=0):
    if node is None or depth > 80:
        return
    try:
        found.append(node)
        for child in node:
            walk(child, found, depth + 1)
    except Exception:
        pass


def objects(pid):
    found = []
    for app in applications(pid):
        walk(app, found)
    return found


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def showing(pid, name):
    result = []
    for node in objects(pid):
        try:
            if node.name == name and has_state(node, pyatspi.STATE_SHOWING):
                result.append(node)
        except Exception:
            pass
    return result


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        pass
    # A container (a rich edit's scroller) carries the text in a child.
    for child in node:
        value = text_of(child)
        if value:
            return value
    return ""


def until(condition, what):
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out: " + what)


def find_showing(pid, name):
    """The first showing control of that name, looking only inside showing parents."""
    for app in applications(pid):
        stack = list(app)
        while stack:
            node = stack.pop()
            try:
                if not has_state(node, pyatspi.STATE_SHOWING):
                    continue
                if node.name == name:
                    return node
                stack.extend(list(node))
            except Exception:
                pass
    return None


def run_wait(pid, button, name):
    from gi.repository import GLib
    seen = {}

    def done(how):
        if "at" not in seen:
            seen["at"], seen["how"] = time.monotonic(), how
        pyatspi.Registry.stop()

    def on_showing(event):
        try:
            if event.detail1 == 1 and event.source.name == name:
                done("event")
        except Exception:
            pass
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    click(pid, button)
    start = time.monotonic()

    def check():
        if find_showing(pid, name) is not None:
            done("poll")
        elif time.monotonic() - start > TIMEOUT:
            pyatspi.Registry.stop()
        return "at" not in seen
    GLib.timeout_add(250, check)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_showing, "object:state-changed:showing")
    if "at" not in seen:
        fail("timed out: no control " + name)
    print("%.3f %s" % (seen["at"] - start, seen["how"]))


def enabled(pid, *names):
    """The first showing, enabled control of one of these names, or None."""
    for name in names:
        for node in showing(pid, name):
            if has_state(node, pyatspi.STATE_SENSITIVE):
                return node
    return None


def click(pid, name):
    node = until(lambda: enabled(pid, name), "no enabled control " + name)
    node.queryAction().doAction(0)


def dialog_window(pid, title="打开"):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    for wid in out:
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                              text=True).stdout.strip()
        if name == title:
            return wid
    return None


# Key presses go to the focused window of the shared test display, so every test that presses
# keys takes turns through this lock.
FOCUS_LOCK = "/tmp/qelat-test-display-focus.lock"


@contextlib.contextmanager
def display_turn():
    """A turn at the shared display's keyboard and pointer; yields a runner of xdotool."""
    fd = os.open(FOCUS_LOCK, os.O_CREAT | os.O_RDWR, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield lambda *a: subprocess.run(["xdotool"] + list(a), capture_output=True)
    finally:
        os.close(fd)


def focused_text(pid):
    """The text of the focused text field of the program, or None."""
    for node in objects(pid):
        try:
            if node.getRole() == pyatspi.ROLE_TEXT and has_state(node, pyatspi.STATE_FOCUSED):
                t = node.queryText()
                return t.getText(0, t.characterCount)
        except Exception:
            pass
    return None


def type_into_location(wid, value, pid):
    """Ctrl+L, the text and Enter in the dialog, as one turn at the keyboard. Each step waits
    (bounded) until the program shows it: the location field focused, then holding the text,
    which is typed again (up to twice) when it does not hold it exactly. The turn ends with the
    last key: xdotool returns once the server has taken its keys, which then belong to the
    window that had the focus."""
    with display_turn() as run:
        run("windowfocus", "--sync", wid)
        run("key", "--clearmodifiers", "ctrl+l")
        if until_short(lambda: focused_text(pid) is not None, 3) is None:
            # Ctrl+L hides the location field when it already had the focus: once more shows it.
            run("key", "--clearmodifiers", "ctrl+l")
            until_short(lambda: focused_text(pid) is not None, 10)
        for _ in range(3):
            run("key", "--clearmodifiers", "ctrl+a")
            run("type", "--delay", "5", value)
            if until_short(lambda: focused_text(pid) == value, 5):
                break
        run("key", "--clearmodifiers", "Return")


def until_short(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


def file_table(pid):
    for node in objects(pid):
        try:
            if node.getRole() in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE) and \
                    has_state(node, pyatspi.STATE_SHOWING):
                return node
        except Exception:
            pass
    return None


def listed_rows(pid, names):
    """The file list and the row of each name, once the open dialog lists every name; else None."""
    table = file_table(pid)
    if table is None:
        return None
    t = table.queryTable()
    rows = {}
    for index, cell in enumerate(table):
        try:
            # The name column's cell holds the icon and the name as its children.
            labels = [cell.name] + [child.name for child in cell]
            for label in labels:
                if label in names:
                    rows[label] = t.getRowAtIndex(index)
        except Exception:
            pass
    return (t, rows) if len(rows) == len(names) else None


def type_and_enter(pid, value, shown):
    wid = until(lambda: dialog_window(pid), "no open-file dialog")
    with display_turn() as run:
        run("windowfocus", "--sync", wid)
        run("key", "--clearmodifiers", "ctrl+l")
        if until_short(lambda: focused_text(pid) is not None, 3) is None:
            # Ctrl+L hides the location field when it already had the focus: once more shows it.
            run("key", "--clearmodifiers", "ctrl+l")
            until(lambda: focused_text(pid) is not None, "no location field")
        run("key", "--clearmodifiers", "ctrl+a")
        run("type", "--delay", "5", value)
        if shown != "*" and until_short(lambda: focused_text(pid) == shown, TIMEOUT) is None:
            fail("the location field shows %r, not %r" % (focused_text(pid), shown))
        entered = focused_text(pid)
        print(entered)
        # Return has been taken once the dialog has closed or the field has changed; the toolkit
        # drops a Return that comes while it still reads the typed folder: then once more.
        taken = lambda: dialog_window(pid) is None or focused_text(pid) != entered
        for _ in range(3):
            run("key", "--clearmodifiers", "Return")
            if until_short(taken, 5):
                return
        fail("Return in the location field does nothing")


def listed(pid, names):
    def seen():
        if dialog_window(pid) is None:
            fail("the open-file dialog has closed")
        return listed_rows(pid, names)
    until(seen, "the open-file dialog does not list " + " ".join(names))


def choose(pid, files):
    wid = until(lambda: dialog_window(pid), "no open-file dialog")
    folder = os.path.dirname(files[0]) + "/"
    names = [os.path.basename(f) for f in files]
    # The dialog's controls are up once its file list shows.
    until(lambda: file_table(pid), "no file list in the open-file dialog")
    closed = lambda: dialog_window(pid) is None
    if len(files) == 1:
        for _ in range(3):
            type_into_location(wid, files[0], pid)
            if until_short(closed, 3):
                return
            # The toolkit drops a Return that comes while it is still reading the typed path's
            # folder: with the path still in the field, Return once more.
            if focused_text(pid) == files[0]:
                with display_turn() as run:
                    run("windowfocus", "--sync", wid)
                    run("key", "--clearmodifiers", "Return")
            if until_short(closed, 7):
                return
        fail("the open-file dialog stays open")

    def rows_listed():
        return listed_rows(pid, names)
    listed = None
    for _ in range(3):
        type_into_location(wid, folder, pid)
        listed = until_short(rows_listed, 10)
        if listed:
            break
    if not listed:
        fail("the dialog does not list " + " ".join(names))
    # The rows are added to the selection, and added again, until the selection has held them
    # twice in a row: a folder still being listed when the rows showed may move them, and the
    # end of its listing changes the selection. Rows selected besides them are left as they are,
    # as a user adding rows leaves them.
    def missing_rows():
        t, rows = until_short(rows_listed, 10) or fail("the dialog lost the rows")
        wanted = [rows[name] for name in names]
        selected = set(t.getSelectedRows())
        return t, [row for row in wanted if row not in selected]
    steady = 0
    for _ in range(20):
        t, missing = missing_rows()
        if missing:
            steady = 0
            for row in missing:
                t.addRowSelection(row)
        else:
            steady += 1
            if steady == 2:
                break
        time.sleep(0.3)
    if steady < 2:
        fail("the dialog does not keep the selection of " + " ".join(names))
    for node in showing(pid, "打开"):
        try:
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                node.queryAction().doAction(0)
                break
        except Exception:
            pass
    until(closed, "the open-file dialog stays open")


def text_node(node):
    """The node itself or the child (a rich edit's view inside its scroller) that has text."""
    try:
        node.queryText()
        return node
    except Exception:
        pass
    for child in node:
        found = text_node(child)
        if found is not None:
            return found
    return None


def selections(pid, name, seconds=None, while_name=None, button=None):
    nodes = until(lambda: showing(pid, name), "no control " + name)
    node = until(lambda: text_node(nodes[0]), "no text in " + name)
    last = None
    if button is not None:
        click(pid, button)
    if while_name is None:
        end = time.monotonic() + seconds
        going = lambda: time.monotonic() < end
    else:
        other = until(lambda: showing(pid, while_name), "no control " + while_name)[0]
        end = time.monotonic() + TIMEOUT

        def going():
            if time.monotonic() > end:
                fail("still showing " + while_name)
            return has_state(other, pyatspi.STATE_SHOWING)
    while going():
        try:
            t = node.queryText()
            if t.getNSelections() > 0:
                start, stop = t.getSelection(0)
                if (start, stop) != last and stop > start:
                    last = (start, stop)
                    print("%d %d %s" % (start, stop, t.getText(start, stop)), flush=True)
        except Exception:
            pass
        time.sleep(0.05)


def save(pid, path):
    wid = until(lambda: dialog_window(pid, "另存为"), "no save-file dialog")
    # The name field has the focus once the dialog is up.
    until(lambda: focused_text(pid) is not None, "no name field in the save-file dialog")
    closed = lambda: dialog_window(pid, "另存为") is None
    for _ in range(3):
        with display_turn() as run:
            run("windowfocus", "--sync", wid)
            run("key", "--clearmodifiers", "ctrl+a")
            run("type", "--delay", "5", path)
            until_short(lambda: focused_text(pid) == path, 5)
            run("key", "--clearmodifiers", "Return")
        if until_short(closed, 10):
            return
    fail("the save-file dialog stays open")


def hold(pid, name, seconds, until_file=None, after_name=None):
    node = until(lambda: enabled(pid, name), "no enabled control " + name)
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    with display_turn() as run:
        run("mousemove", "--sync", str(x), str(y))
        run("mousedown", "1")
        pressed = time.monotonic()
        if until_file is not None:
            if until_short(lambda: os.path.exists(until_file), TIMEOUT) is None:
                run("mouseup", "1")
                fail("no file " + until_file)
        elif after_name is not None:
            if until_short(lambda: find_showing(pid, after_name), TIMEOUT) is None:
                run("mouseup", "1")
                fail("no control " + after_name + " while held")
            time.sleep(seconds)  # the user holds on: the length of what is held
        else:
            time.sleep(seconds)  # the user holds on: the length of what is held
        # Released away from the button: the window holds the capture.
        run("mousemove", "--sync", str(x + 150), str(y + 60))
        run("mouseup", "1")
        if after_name is not None:
            print("%.3f" % (time.monotonic() - pressed))


def closebox(pid):
    def box():
        for node in showing(pid, "context"):
            value = text_of(node)
            if value:
                return node, value
        return None
    node, value = until(box, "no message box")
    print(value)
    # The box's own window: the context's top-level ancestor (the main window has a btnClose too).
    top = node
    while top.parent is not None and top.parent.getRole() != pyatspi.ROLE_APPLICATION:
        top = top.parent
    found = []
    walk(top, found)
    for candidate in found:
        try:
            if candidate.name == "btnClose" and has_state(candidate, pyatspi.STATE_SHOWING):
                candidate.queryAction().doAction(0)
                return
        except Exception:
            pass
    fail("the message box has no close button")


def main():
    global TIMEOUT
    args = sys.argv[1:]
    if "--timeout" in args:
        i = args.index("--timeout")
        TIMEOUT = float(args[i + 1])
        del args[i:i + 2]
    pid = int(args[0])
    command, rest = args[1], args[2:]
    if command == "wait":
        until(lambda: showing(pid, rest[0]), "no control " + rest[0])
    elif command == "gone":
        until(lambda: not showing(pid, rest[0]), "still showing " + rest[0])
    elif command == "enabled":
        until(lambda: enabled(pid, *rest), "none enabled of " + " ".join(rest))
    elif command == "click":
        click(pid, rest[0])
    elif command == "text":
        nodes = until(lambda: showing(pid, rest[0]), "no control " + rest[0])
        print(text_of(nodes[0]))
    elif command == "waittext":
        def has_text():
            for node in showing(pid, rest[0]):
                value = text_of(node)
                if value:
                    return value
            return None
        print(until(has_text, "no text in " + rest[0]))
    elif command == "key":
        # The key belongs to the focused window once xdotool has returned.
        with display_turn() as run:
            run("key", "--clearmodifiers", rest[0])
    elif command == "choose":
        choose(pid, rest)
    elif command == "typeenter":
        type_and_enter(pid, rest[0], rest[1] if len(rest) > 1 else rest[0])
    elif command == "listed":
        listed(pid, rest)
    elif command == "startwait":
        button, name, count = rest[0], rest[1], int(rest[2])
        click(pid, button)
        start = time.monotonic()

        def filled():
            return len([n for n in showing(pid, name) if text_of(n)]) >= count
        until(filled, "fewer than %d %s" % (count, name))
        print("%.3f" % (time.monotonic() - start))
    elif command == "selections":
        if rest[1] == "--while":
            selections(pid, rest[0], while_name=rest[2], button=rest[3] if len(rest) > 3 else None)
        else:
            selections(pid, rest[0], float(rest[1]))
    elif command == "save":
        save(pid, rest[0])
    elif command == "hold":
        if rest[1] == "--until":
            hold(pid, rest[0], 0, rest[2])
        elif rest[1] == "--after":
            hold(pid, rest[0], float(rest[3]), after_name=rest[2])
        else:
            hold(pid, rest[0], float(rest[1]))
    elif command == "closebox":
        closebox(pid)
    elif command == "runwait":
        run_wait(pid, rest[0], rest[1])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
