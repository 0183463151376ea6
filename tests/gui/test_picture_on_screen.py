# SPDX-License-Identifier: MIT
"""The keyboard picture on the real program, as a screen reader meets it
through the accessibility bus: View > Keyboard Picture, remembered from the
last run, shows it at the start; each button is a push button of its own,
named with its name and action, and the scroll control a label; they read
anew when a file is opened and when Undo takes the file back; a click on a
button gives it the focus, and Right moves the focus on.

Usage: test_picture_on_screen.py PROGRAM"""

import os
import shutil
import sys
import tempfile

from on_screen import Atspi, Failure, Program, children, click, find, name, run, visible_window, wait_for, xdotool

FILE = (
    "# Orvalis configuration 2\n"
    "Button1|ESC\n"
    "Button2|Ctrl+c\n"
    "Button3|STR:Hi there\n"
    "Button4|\n"
    "SCROLL_DIR=-1\n"
    "Name2|Copy\n"
)
EMPTY = ["Button 1, No action set", "Button 2, No action set", "Button 3, No action set",
         "Button 4, No action set", "Scroll control, Normal"]
OPENED = ["Button 1, ESC", "Button 2, Copy, Ctrl+c", "Button 3, types \u201cHi there\u201d",
          "Button 4, No action set", "Scroll control, Reversed"]


def picture(window):
    return find(window, "the keyboard picture", lambda a: name(a) == "Keyboard picture")


def parts(window):
    return children(picture(window))


def readings(window):
    return [name(part) for part in parts(window)]


def focused(part):
    part.clear_cache()
    return part.get_state_set().contains(Atspi.StateType.FOCUSED)


def test():
    work = tempfile.mkdtemp(prefix="orvalis-picture-")
    settings = os.path.join(work, "config")
    os.makedirs(os.path.join(settings, "Taskeln"))
    with open(os.path.join(settings, "Taskeln", "Orvalis.conf"), "w") as store:
        store.write("[view]\nkeyboard_picture=true\n")
    path = os.path.join(work, "buttons.orvalis")
    with open(path, "w") as file:
        file.write(FILE)

    program = Program(sys.argv[1], arguments=[path], settings=settings)
    try:
        # The opened file is not on the keyboard: the title marks the change.
        dialog = wait_for("the consent dialog", lambda: program.running() and visible_window("Privacy & Analytics"), 20)
        xdotool("windowfocus", "--sync", dialog, "key", "Return")
        program.window_id = wait_for("the window", lambda: visible_window(r"Orvalis - Configuration\*"), 20)
        xdotool("windowfocus", "--sync", program.window_id)
        window = wait_for("the window through the accessibility bus",
                          lambda: program.frame("Orvalis - Configuration*"), 20)
        wait_for("the file's buttons on the picture", lambda: readings(window) == OPENED, 10)
        roles = [part.get_role() for part in parts(window)]
        if roles != [Atspi.Role.PUSH_BUTTON] * 4 + [Atspi.Role.LABEL]:
            raise Failure(f"the parts' roles are {roles!r}")

        # Undo takes the opened file back: the picture reads as before it.
        xdotool("windowfocus", "--sync", program.window_id, "key", "ctrl+z")
        wait_for("the picture after Undo", lambda: readings(window) == EMPTY, 10)
        xdotool("windowfocus", "--sync", program.window_id, "key", "ctrl+shift+z")
        wait_for("the picture after Redo", lambda: readings(window) == OPENED, 10)

        # From the pointer to the keyboard: a click, then Right.
        click(parts(window)[2])
        wait_for("Button 3 focused after the click", lambda: focused(parts(window)[2]), 10)
        xdotool("key", "Right")
        wait_for("Button 4 focused after Right", lambda: focused(parts(window)[3]), 10)
        if focused(parts(window)[2]):
            raise Failure("Button 3 still reads as focused")
    finally:
        program.end()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run(test)
