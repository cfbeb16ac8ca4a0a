#!/usr/bin/python3
"""Sets a command's keystroke and the list's push-to-activate input in the real program, as a
user does, then holds that input and sees the command played to another X client.

The program runs on the X display with its accessibility bridge on and the scripted speech
engine. Controls are found and pressed over AT-SPI; keys are pressed on the X server with
xdotool (through XTEST, as a keyboard would). Steps: select "fire", press Shift+R into the key
box, hold 200 ms, add; open the options, choose push-to-activate, change the input to F9 in the
activation dialog, OK, accept, save; the file must equal the expected bytes. Then, with "fire"
said while F9 is not held, nothing plays; holding F9, a second client (xinput, reading the
server's raw events) sees Shift and R go down and come up.

Usage: dbus-run-session -- keystrokes_options.py PROGRAM   (with DISPLAY set)
"""

import os
import subprocess
import sys
import tempfile
import time

from atspi_driver import dialog, find, press, put_text, start, stop, wait_for

LIST = b"ACTIVATION AA\r\nCONFIDENCETHRESHOLD 0\r\nCOMMAND fire\r\nCOMMAND jump\r\n"
EXPECTED = (b"ACTIVATION PTA\r\nKEY {F9}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n"
            b"CONFIDENCETHRESHOLD 0\r\n"
            b"COMMAND fire\r\nKEY r\r\nHOLD=200\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\n"
            b"COMMAND jump\r\n")

# The X server's keycodes of the keys pressed here.
SHIFT_L, R, F9 = 50, 27, 75


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


def focus(accessible):
    """Gives the control the keyboard focus as a user does: a click on it. (With no window
    manager the X server's focus follows the pointer.)"""
    click(accessible)
    wait_for("the focus", lambda: accessible.getState().contains(
        __import__("pyatspi").STATE_FOCUSED))


def click(accessible):
    """A click with the pointer in the middle of what the accessible shows."""
    extents = accessible.queryComponent().getExtents(__import__("pyatspi").DESKTOP_COORDS)
    xdotool("mousemove", str(extents.x + extents.width // 2),
            str(extents.y + extents.height // 2), "click", "1")


def do_first_action(accessible):
    accessible.queryAction().doAction(0)


class RawKeys:
    """A second X client that reads every key going down and up on the server."""

    def __init__(self):
        self.process = subprocess.Popen(["xinput", "test-xi2", "--root"],
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.text = ""
        time.sleep(0.5)

    def events(self):
        """(press or release, keycode) in the order the server sent them."""
        try:
            chunk = self.process.stdout.read()
        except TypeError:
            chunk = None
        if chunk:
            self.text += chunk
        found = []
        kind = None
        for line in self.text.splitlines():
            if "(RawKeyPress)" in line:
                kind = "press"
            elif "(RawKeyRelease)" in line:
                kind = "release"
            elif line.startswith("EVENT"):
                kind = None
            elif kind and line.strip().startswith("detail:"):
                found.append((kind, int(line.split(":")[1])))
                kind = None
        return found

    def close(self):
        self.process.kill()
        self.process.wait()


def main():
    program = sys.argv[1]
    home = tempfile.mkdtemp(prefix="kelvora-e2e-")
    for folder in ("config/KELVORA", "state", "runtime", "lists"):
        os.makedirs(os.path.join(home, folder), mode=0o700)
    # Not a first run: no first-run dialog.
    with open(os.path.join(home, "config", "KELVORA", "KELVORA.conf"), "w") as settings:
        settings.write("[installation-specific]\nrunonce=1\n")
    script = os.path.join(home, "speech.txt")
    open(script, "w").close()
    path = os.path.join(home, "lists", "game.lcl")
    with open(path, "wb") as list_file:
        list_file.write(LIST)

    process, app = start(program, ['-LIST:"%s"' % path], home)
    raw = None
    try:
        fire = wait_for("the command fire", lambda: find(app, "list item", "fire"))
        click(fire)
        key_box = wait_for("the key box", lambda: find(app, "text", "Key"))
        focus(key_box)
        xdotool("key", "shift+r")
        try:
            wait_for("Shift + r in the key box",
                     lambda: key_box.queryText().getText(0, -1) == "Shift + r", 5)
        except AssertionError:
            raise AssertionError("the key box shows %r" % key_box.queryText().getText(0, -1))
        do_first_action(wait_for("hold for", lambda: find(app, "check box", "hold for")))
        put_text(app, "hold for ms", "200")
        press(app, "Add new keystroke")
        wait_for("the new keystroke", lambda: find(app, "list item", "Shift + r h:200ms"))

        press(app, "Options")
        do_first_action(wait_for("push-to-activate",
                                 lambda: find(app, "radio button", "push-to-activate")))
        press(app, "Change")
        change = dialog(app, "Select type of input for activation")
        do_first_action(wait_for("Key", lambda: find(change, "radio button", "Key")))
        combination = wait_for("the key combination box",
                               lambda: find(change, "text", "Key combination"))
        focus(combination)
        xdotool("key", "F9")
        wait_for("{F9}", lambda: combination.queryText().getText(0, -1) == "{F9}")
        press(change, "OK")
        wait_for("the input", lambda: find(app, "text", "Activation input")
                 .queryText().getText(0, -1) == "{F9}")
        press(app, "Accept changes")
        press(app, "Save")
        press(dialog(app, "SAVED"), "OK")
        time.sleep(0.3)
        with open(path, "rb") as written:
            content = written.read()
        assert content == EXPECTED, "written %r, expected %r" % (content, EXPECTED)

        # Said while F9 is up: not heard, nothing plays.
        raw = RawKeys()
        with open(script, "a") as speech:
            speech.write("fire\n")
        time.sleep(1.0)
        assert (("press", R) not in raw.events()), "played while the input was not held"

        # Held: heard, and Shift+R reach the other client, held and let go.
        xdotool("keydown", "F9")
        def played():
            keys = [e for e in raw.events() if e[1] in (SHIFT_L, R)]
            return keys if len(keys) >= 4 else None
        sequence = wait_for("Shift and R from the command", played)
        xdotool("keyup", "F9")
        assert sequence[:4] == [("press", SHIFT_L), ("press", R), ("release", R),
                                ("release", SHIFT_L)], "the client saw %r" % sequence
    finally:
        if raw is not None:
            raw.close()
        stop(process)
    print("keystrokes_options: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
