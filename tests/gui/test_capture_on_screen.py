# SPDX-License-Identifier: MIT
"""During a capture every key goes to the capture, menu shortcuts included,
on the real program with real key presses in its focused window: holding
Control+Shift+S or Control+O in a combination capture shows the combination
(no file dialog opens and takes the keys), Control+O in a string capture
opens nothing either, and a key held before a key capture began does not
turn the next key into a shortcut. Only File > Exit's Control+Q still acts
(and, the rows being changed, asks before the window goes).

Usage: test_capture_on_screen.py PROGRAM"""

from on_screen import Failure, click, row_button, row_field, run_with_program, text, visible_window, wait_for, xdotool

FILE_DIALOGS = ("Open Configuration", "Save Configuration As")


def check(program):
    window = program.consent_and_window()

    def no_dialog(after):
        for title in FILE_DIALOGS:
            if visible_window(title):
                raise Failure(f"{after} opened the '{title}' dialog instead of going to the capture")

    def expect(what, accessible, wanted, after=""):
        """Waits for the field to show `wanted`; a file dialog that opened
        instead is the failure."""
        seen = [None]

        def shows():
            if after and any(visible_window(title) for title in FILE_DIALOGS):
                return True
            seen[0] = text(accessible)
            return seen[0] == wanted

        try:
            wait_for(f"{what} to read {wanted!r}", shows, 5)
        except Failure:
            raise Failure(f"{what} reads {seen[0]!r}, not {wanted!r}") from None
        if after:
            no_dialog(after)

    def combination(row, keys, shown):
        click(row_button(window, "Combo", row))
        for key in keys:
            xdotool("keydown", key)
        try:
            expect(f"the Button {row} field while {'+'.join(keys)} is held", row_field(window, row), shown, "+".join(keys))
            xdotool("key", "Return")
        finally:
            for key in reversed(keys):
                xdotool("keyup", key)
        no_dialog("+".join(keys))
        expect(f"the Button {row} field", row_field(window, row), shown)

    combination(1, ["ctrl", "shift", "s"], "Ctrl+Shift+S")
    combination(2, ["ctrl", "o"], "Ctrl+O")

    # A string capture: the field has the focus, typed text goes into it and
    # Control+O opens nothing.
    click(row_button(window, "String", 3))
    xdotool("type", "--delay", "50", "ab")
    xdotool("key", "ctrl+o")
    no_dialog("Control+O in a string capture")
    xdotool("key", "Return")
    expect("the Button 3 field", row_field(window, 3), "STR:ab")

    # Control held since before the key capture began: the next key is the
    # captured key, not the Open shortcut.
    xdotool("keydown", "ctrl")
    try:
        click(row_button(window, "Key", 4))
        xdotool("key", "o")
    finally:
        xdotool("keyup", "ctrl")
    no_dialog("Control+O in a key capture")
    expect("the Button 4 field", row_field(window, 4), "O")

    # File > Exit's shortcut keeps its effect during a capture: with the four
    # rows changed, it asks first, and the changes are thrown away.
    click(row_button(window, "Combo", 1))
    xdotool("key", "ctrl+q")
    program.answer_question("Unsaved Changes", "Discard")
    wait_for("the program to end after Control+Q during a capture", lambda: not program.running(), 10)
    if program.process.returncode != 0:
        raise Failure(f"exit code {program.process.returncode}; output:\n{program.log_text()}")


if __name__ == "__main__":
    run_with_program(check)
