# SPDX-License-Identifier: MIT
"""An action longer than a line edit keeps by default (32767 characters),
opened from a file on the real program: its field shows every character,
which is what Save to KB would send.

Usage: test_long_action_on_screen.py PROGRAM"""

import os
import shutil
import sys
import tempfile

from on_screen import Failure, Program, row_field, run, text, visible_window, wait_for, xdotool

ACTION = "STR:" + "x" * 40000
# What the keyboard does not have is marked in the title.
TITLE = "Orvalis - Configuration*"


def test():
    folder = tempfile.mkdtemp(prefix="orvalis-long-action-")
    path = os.path.join(folder, "long.orvalis")
    with open(path, "w") as file:
        file.write(f"# Orvalis configuration 1\nButton1|{ACTION}\nButton2|ESC\nButton3|\nButton4|\nSCROLL_DIR=1\n")
    program = Program(sys.argv[1], [path])
    try:
        dialog = wait_for("the consent dialog", lambda: program.running() and visible_window("Privacy & Analytics"), 20)
        xdotool("windowfocus", "--sync", dialog, "key", "Return")
        wait_for("the configuration window", lambda: visible_window(TITLE.replace("*", "\\*")), 20)
        window = wait_for("the window through the accessibility bus", lambda: program.frame(TITLE), 20)
        wait_for("the file's Button 2", lambda: text(row_field(window, 2)) == "ESC", 10)
        shown = text(row_field(window, 1))
        if shown != ACTION:
            raise Failure(f"Button 1's field shows {len(shown)} characters of the action's {len(ACTION)}")
    finally:
        program.end()
        shutil.rmtree(folder, ignore_errors=True)


run(test)
