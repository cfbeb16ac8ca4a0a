"""Driving the real program as a user of assistive technology does: over AT-SPI, controls
found by role and name, buttons pressed with their press action, text put into text boxes.
Shared by the end-to-end tests in this folder."""

import os
import signal
import subprocess
import time

import pyatspi

PATIENCE_S = 20


def wait_for(what, find, patience=PATIENCE_S):
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # an object that went away while it was searched
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("not found within %d s: %s" % (patience, what))


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(root, role, name):
    """The first object below root with this role name (e.g. "push button") and name."""
    return pyatspi.findDescendant(
        root, lambda o: o is not None and o.getRoleName() == role and o.name == name)


def find_all(root, role):
    return pyatspi.findAllDescendants(root, lambda o: o is not None and o.getRoleName() == role)


def press(root, name):
    button = wait_for("push button " + name, lambda: find(root, "push button", name))
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    raise AssertionError("push button %s has no press action" % name)


def put_text(root, name, text):
    box = wait_for("text " + name, lambda: find(root, "text", name))
    box.queryEditableText().setTextContents(text)


def dialog(app, title):
    """A dialog or a message box (an "alert") titled `title`."""
    return wait_for("dialog " + title,
                    lambda: find(app, "dialog", title) or find(app, "alert", title))


def start(program, arguments, home):
    env = dict(os.environ,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb",
               KELVORA_SPEECH_ENGINE="scripted",
               KELVORA_SPEECH_SCRIPT=os.path.join(home, "speech.txt"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
    process = subprocess.Popen([program] + arguments, env=env)
    app = wait_for("the program on the accessibility bus", lambda: application(process.pid))
    return process, app


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(PATIENCE_S)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError("the program did not end on SIGTERM")
