#!/usr/bin/python3
"""Builds a command list in the real program as a user of assistive technology would.

Runs the program on the X display with its accessibility bridge on, and drives it only through
what a screen reader sees over AT-SPI: controls found by role and name, buttons pressed with
their press action, text put into text boxes. New, a group, two commands, Save As; the written
file must equal the expected bytes. Then the program is started again on that file and the
editor must show the same group and commands.

Usage: dbus-run-session -- edit_list.py PROGRAM   (with DISPLAY set)
"""

import os
import sys
import tempfile

import pyatspi

from atspi_driver import dialog, find, find_all, press, put_text, start, stop, wait_for

EXPECTED = (b"ACTIVATION AA\r\nCONFIDENCETHRESHOLD 1\r\nGROUP weapons\r\n"
            b"COMMAND fire\r\nCOMMAND  reload now \r\n")

# What every image button of the editor must be called, and be: a push button.
EDITOR_BUTTONS = [
    "Add new voice command (INS)", "Edit selected command", "Delete selected command (DEL)",
    "Add new group", "Edit selected group", "Delete selected group", "Save", "Save As",
    "Close", "About",
]


def main():
    program = sys.argv[1]
    home = tempfile.mkdtemp(prefix="kelvora-e2e-")
    for folder in ("config", "state", "runtime", "lists"):
        os.makedirs(os.path.join(home, folder), mode=0o700)
    open(os.path.join(home, "speech.txt"), "w").close()
    path = os.path.join(home, "lists", "built.lcl")

    process, app = start(program, [], home)
    try:
        # A first run on this account: the first-run dialog comes first.
        press(dialog(app, "Kelvora!"), "Skip for now")
        press(app, "New")
        wait_for("the editor", lambda: find(app, "push button", "Add new group"))
        for name in EDITOR_BUTTONS:
            assert find(app, "push button", name), "no push button named " + name

        press(app, "Add new group")
        add_group = dialog(app, "Add group")
        put_text(add_group, "Group name", "weapons")
        press(add_group, "Add")

        # The new group is chosen in the filter, so the dialog offers it for new commands.
        for text in ("fire", " reload now "):
            press(app, "Add new voice command (INS)")
            add_command = dialog(app, "Add command")
            put_text(add_command, "Spoken command", text)
            press(add_command, "Add")
            wait_for("command " + text, lambda: find(app, "list item", text))

        press(app, "Save As")
        save = dialog(app, "Save Kelvora! Command List")
        name_box = wait_for("the file name box",
                            lambda: [t for t in find_all(save, "text")
                                     if t.getState().contains(pyatspi.STATE_EDITABLE)
                                     and t.getState().contains(pyatspi.STATE_FOCUSED)])
        name_box[0].queryEditableText().setTextContents(path)
        press(save, "Save")
        press(dialog(app, "SAVED"), "OK")
        with open(path, "rb") as written:
            content = written.read()
        assert content == EXPECTED, "written %r, expected %r" % (content, EXPECTED)
    finally:
        stop(process)

    process, app = start(program, ['-LIST:"%s"' % path], home)
    try:
        commands = wait_for("the command list",
                            lambda: find(app, "list", "Spoken commands"))
        shown = wait_for("two commands",
                         lambda: [c.name for c in commands if c is not None] or None)
        assert shown == ["fire", " reload now "], "the editor shows %r" % shown
        combo = find(app, "combo box", "All groups")
        assert combo is not None, "no group filter on All groups"
        entries = [o.name for o in find_all(combo, "list item")]
        assert entries == ["All groups", "weapons"], "the group filter shows %r" % entries

        # A change that is not saved does not hold up the end on a signal (no save question).
        press(app, "Add new group")
        add_group = dialog(app, "Add group")
        put_text(add_group, "Group name", "vehicles")
        press(add_group, "Add")
        wait_for("the new group", lambda: find(app, "combo box", "vehicles"))
    finally:
        stop(process)
    with open(path, "rb") as kept:
        assert kept.read() == EXPECTED, "the file changed without a save"
    print("edit_list: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
