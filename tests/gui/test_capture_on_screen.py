"""During a capture every key goes to the capture, menu shortcuts included,
on the real program with real key presses in its focused window: holding
Control+Shift+S or Control+O in a combination capture shows the combination
(no file dialog opens and takes the keys), Control+O in a string capture
opens nothing either, and a key held before a key capture began does not
turn the next key into a shortcut. Only File > Exit's Control+Q still acts.

Usage: test_capture_on_screen.py PROGRAM"""

import sys

from gi.repository import Atspi
from on_screen import Failure, Program, click, find, group, name, of_role, run, text, visible_window, wait_for, xdotool

FILE_DIALOGS = ("Open Configuration", "Save Configuration As")


def main():
    program = Program(sys.argv[1])
    try:
        check(program)
    finally:
        program.end()


def check(program):
    window = program.consent_and_window()
    status = find(group(window, "Status"), "status line", of_role(Atspi.Role.LABEL))

    def field(row):
        return find(window, f"Button {row} field", lambda a: name(a) == f"Button {row} action")

    def row_button(kind, row):
        return find(window, f"{kind} button of row {row}", lambda a: name(a) == f"{kind} for Button {row}")

    def no_dialog(after):
        for title in FILE_DIALOGS:
            if visible_window(title):
                raise Failure(f"{after} opened the '{title}' dialog instead of going to the capture")

    def expect(what, accessible, wanted):
        wait_for(f"{what} reads {wanted!r}", lambda: text(accessible) == wanted, 5)

    def combination(row, keys, shown):
        click(row_button("Combo", row))
        expect("the status line", status, "Press key combination and ENTER when done (ESC to cancel)...")
        for key in keys:
            xdotool("keydown", key)
        try:
            expect(f"the Button {row} field while {'+'.join(keys)} is held", field(row), shown)
            no_dialog("+".join(keys))
            xdotool("key", "Return")
        finally:
            for key in reversed(keys):
                xdotool("keyup", key)
        no_dialog("+".join(keys))
        expect(f"the Button {row} field", field(row), shown)
        expect("the status line", status, "Combo set successfully")

    combination(1, ["ctrl", "shift", "s"], "Ctrl+Shift+S")
    combination(2, ["ctrl", "o"], "Ctrl+O")

    # A string capture: the field has the focus, typed text goes into it and
    # Control+O opens nothing.
    click(row_button("String", 3))
    expect("the status line", status, "Type a string and press ENTER when done (ESC to cancel)...")
    xdotool("type", "--delay", "50", "ab")
    xdotool("key", "ctrl+o")
    no_dialog("Control+O in a string capture")
    xdotool("key", "Return")
    expect("the Button 3 field", field(3), "STR:ab")
    expect("the status line", status, "String set successfully")

    # Control held since before the key capture began: the next key is the
    # captured key, not the Open shortcut.
    xdotool("keydown", "ctrl")
    try:
        click(row_button("Key", 4))
        expect("the status line", status, "Press any key (ESC to cancel)...")
        xdotool("key", "o")
    finally:
        xdotool("keyup", "ctrl")
    no_dialog("Control+O in a key capture")
    expect("the Button 4 field", field(4), "O")
    expect("the status line", status, "Key set successfully")

    # File > Exit's shortcut keeps its effect during a capture.
    click(row_button("Combo", 1))
    expect("the status line", status, "Press key combination and ENTER when done (ESC to cancel)...")
    xdotool("key", "ctrl+q")
    wait_for("the program to end after Control+Q during a capture", lambda: not program.running(), 10)
    if program.process.returncode != 0:
        raise Failure(f"exit code {program.process.returncode}; output:\n{program.log_text()}")


if __name__ == "__main__":
    run(main)
