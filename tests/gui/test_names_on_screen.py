# SPDX-License-Identifier: MIT
"""The buttons' names on the real program, as a person with a screen reader
meets them: Edit > Button Names... opens from the keyboard, its fields are
named for each button through the accessibility bus, a name typed there is
applied with OK, and it is there again at the next start, kept on this
computer for the remembered keyboard (no file, no keyboard connected).

Usage: test_names_on_screen.py PROGRAM"""

import os
import shutil
import sys
import tempfile

from on_screen import Atspi, Failure, Program, click, find, name, run, text, visible_window, wait_for, xdotool

REMEMBERED = "[keyboard]\nusb_id=1209:a1b2\nserial_number=ORV-0001\n"


def open_names_dialog(program):
    """Edit > Button Names... from the keyboard: Alt, Right to Edit, Down
    into it (Undo and Redo are disabled, so Down lands on the entry), Return."""
    xdotool("windowfocus", "--sync", program.window_id)
    xdotool("key", "alt")
    xdotool("key", "Right")
    xdotool("key", "Down")
    xdotool("key", "Return")
    wait_for("the Button Names dialog", lambda: visible_window("Button Names"), 10)
    return wait_for("the dialog through the accessibility bus", lambda: program.frame("Button Names"), 10)


def name_field(dialog, button):
    return find(dialog, f"the field of Button {button}", lambda a: name(a) == f"Name of Button {button}")


def ok_button(dialog):
    return find(dialog, "the OK button", lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) == "OK")


def test():
    settings = tempfile.mkdtemp(prefix="orvalis-names-")
    os.makedirs(os.path.join(settings, "Taskeln"))
    with open(os.path.join(settings, "Taskeln", "Orvalis.conf"), "w") as store:
        store.write(REMEMBERED)

    program = Program(sys.argv[1], settings=settings)
    try:
        program.consent_and_window()
        dialog = open_names_dialog(program)
        for button in range(1, 5):
            if text(name_field(dialog, button)) != "":
                raise Failure(f"Button {button} has a name before any was given")
        click(name_field(dialog, 2))
        xdotool("type", "--delay", "20", "Copy all")
        wait_for("the typed name", lambda: text(name_field(dialog, 2)) == "Copy all", 5)
        click(ok_button(dialog))
        wait_for("the dialog to close", lambda: not visible_window("Button Names"), 5)
        # Names are not something the keyboard lacks: Control+Q asks nothing.
        xdotool("windowfocus", "--sync", program.window_id, "key", "ctrl+q")
        wait_for("the program to end", lambda: not program.running(), 10)
        if program.process.returncode != 0:
            raise Failure(f"exit code {program.process.returncode}")
    finally:
        program.end()

    program = Program(sys.argv[1], settings=settings)
    try:
        program.consent_and_window()
        dialog = open_names_dialog(program)
        seen = [text(name_field(dialog, button)) for button in range(1, 5)]
        if seen != ["", "Copy all", "", ""]:
            raise Failure(f"after a restart the names read {seen!r}")
    finally:
        program.end()
        shutil.rmtree(settings, ignore_errors=True)


if __name__ == "__main__":
    run(test)
