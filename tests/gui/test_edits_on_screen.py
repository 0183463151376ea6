# SPDX-License-Identifier: MIT
"""Undo, redo, the changed marks and the question before closing, on the real
program with real key presses in its focused window: Control+Z after a
capture takes it back and clears the row's mark, Control+Shift+Z brings it
again; Control+Z during a capture goes to the capture and undoes nothing;
Control+Q with changes the keyboard does not have asks first, going back
keeps the window and its changes, and discarding ends the program.

Usage: test_edits_on_screen.py PROGRAM"""

from on_screen import Failure, click, description, row_button, row_field, run_with_program, text, visible_window, wait_for, xdotool

CHANGED = "Changed, not on the keyboard yet"
TITLE = "Orvalis - Configuration"


def check(program):
    window = program.consent_and_window()

    def expect(row, wanted, changed):
        """The row's field shows `wanted`, its description tells whether it
        is changed, and the title's mark whether anything is."""
        seen = [None]

        def shows():
            seen[0] = (text(row_field(window, row)), description(row_field(window, row)))
            return seen[0] == (wanted, CHANGED if changed else "")

        try:
            wait_for(f"the Button {row} row", shows, 5)
        except Failure:
            raise Failure(f"the Button {row} row shows {seen[0]!r}, not {(wanted, changed)!r}") from None

    def expect_title(title):
        # xdotool takes the title as a regular expression.
        pattern = title.replace("*", "\\*")
        wait_for(f"the title {title!r}", lambda: visible_window(pattern), 5)

    # Control+Z after a key capture takes it back; Control+Shift+Z brings it again.
    click(row_button(window, "Key", 2))
    xdotool("key", "F5")
    expect(2, "F5", True)
    expect_title(TITLE + "*")
    xdotool("key", "ctrl+z")
    expect(2, "", False)
    expect_title(TITLE)
    xdotool("key", "ctrl+shift+z")
    expect(2, "F5", True)

    # Control+Z during a combination capture is the combination.
    click(row_button(window, "Combo", 3))
    xdotool("keydown", "ctrl")
    xdotool("keydown", "z")
    try:
        expect(3, "Ctrl+Z", False)
        xdotool("key", "Return")
    finally:
        xdotool("keyup", "z")
        xdotool("keyup", "ctrl")
    expect(3, "Ctrl+Z", True)
    expect(2, "F5", True)

    # Control held since before a key capture began: Z is the key.
    xdotool("keydown", "ctrl")
    try:
        click(row_button(window, "Key", 4))
        xdotool("key", "z")
    finally:
        xdotool("keyup", "ctrl")
    expect(4, "Z", True)
    expect(3, "Ctrl+Z", True)

    # Control+Q with unsaved changes asks; going back keeps everything.
    xdotool("key", "ctrl+q")
    program.answer_question("Unsaved Changes", "Cancel")
    wait_for("the question to go", lambda: not visible_window("Unsaved Changes"), 5)
    if not program.running():
        raise Failure("the program ended although the close was called off")
    expect(4, "Z", True)
    expect_title(TITLE + "*")

    xdotool("windowfocus", "--sync", program.window_id, "key", "ctrl+q")
    program.answer_question("Unsaved Changes", "Discard")
    wait_for("the program to end after discarding", lambda: not program.running(), 10)
    if program.process.returncode != 0:
        raise Failure(f"exit code {program.process.returncode}; output:\n{program.log_text()}")


if __name__ == "__main__":
    run_with_program(check)
