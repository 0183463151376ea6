# SPDX-License-Identifier: MIT
"""The button tester on a Wayland desktop (sway), with keys typed through
the virtual-keyboard protocol. The four buttons come from a configuration
file named on the command line; Keyboard > Test Buttons... is opened from
the keyboard (Alt, Left, Left, Down, Return), and what the keyboard would
send arrives as real key presses: each matching row reads as working.

Its way out is Escape held down for a second. Wayland cannot tell a program
whether a key is still down, so the tester goes by the key events alone
there: a tap of Escape, which a button sends, leaves it open, and so does a
hold shorter than the second, although the held key repeats (Qt repeats it
at the rate the compositor gives, as a release and a press each time); a
hold of a second and a half closes it, and the window stays.

Usage: test_tester_on_sway.py PROGRAM"""

import os
import sys
import tempfile

from on_screen import Failure, find, name, run, text, wait_for
from wayland_desktop import WaylandProgram, held, keys, typed_until, window, wtype

TITLE = "Orvalis - Configuration"
TESTER = "Test Buttons"
CONFIGURATION = """# Orvalis configuration 1
Button1|Ctrl+c
Button2|ESC
Button3|F5
Button4|
SCROLL_DIR=1
"""
# Longer than the tester's hold of a second, with room for a busy machine.
PAST_THE_HOLD_MS = 1500


def main():
    work = tempfile.mkdtemp(prefix="orvalis-tester-on-sway-")
    path = os.path.join(work, "buttons.orvalis")
    with open(path, "w") as out:
        out.write(CONFIGURATION)
    program = WaylandProgram(sys.argv[1], arguments=[path])
    try:
        check(program)
    finally:
        program.end()


def check(program):
    # Not yet on the keyboard, the file's buttons count as changed.
    window_frame = program.consent_and_window(TITLE + "*")
    first_row = find(window_frame, "Button 1 field", lambda a: name(a) == "Button 1 action")
    wait_for("the file's Button 1 in the window", lambda: text(first_row) == "Ctrl+c", 10)

    # Keyboard is the menu left of Help, which is left of File. An open menu
    # closes with the virtual keyboard that opened it, so all in one call,
    # which stays until the tester is there.
    typed_until(
        "Keyboard > Test Buttons... from the keyboard",
        ["-P", "Alt_L", "-s", 300, "-p", "Alt_L", *keys("Left", "Left", "Down", "Return", pause_ms=300)],
        lambda: window(TESTER, program.process.pid),
    )
    tester = program.window_focused(TESTER)
    log = find(tester, "event log", lambda a: name(a) == "Received events")

    def received():
        try:
            return text(log)
        except Failure:
            return "(not to be read: the tester has gone)"

    def result(row):
        return find(tester, f"result of Button {row}", lambda a: a.get_description() == f"Result for Button {row}")

    def expect(row, wanted):
        label = result(row)
        try:
            wait_for(f"Button {row}'s result", lambda: name(label) == wanted, 5)
        except Failure:
            raise Failure(f"Button {row}'s result reads {name(label)!r}, not {wanted!r}; received:\n{received()}")

    def still_open(after, *arguments):
        """Types `arguments`, and keeps the virtual keyboard past the hold:
        the tester loses the focus, and with it any hold, when the keyboard
        goes at the end of a call."""
        wtype(*arguments, "-s", PAST_THE_HOLD_MS)
        if not window(TESTER, program.process.pid):
            raise Failure(f"{after} closed the tester; received:\n{received()}")

    # What the keyboard sends for its buttons.
    wtype(*held("ctrl", "-k", "c"))
    expect(1, "Works: received Ctrl+C")
    wtype(*keys("F5"))
    expect(3, "Works: received F5")

    # A button that sends Escape taps it.
    still_open("a tap of Escape", *keys("Escape"))
    expect(2, "Works: received ESC")

    # A hold shorter than the second, long enough for the key to repeat.
    still_open("Escape held for 0.8 s", "-P", "Escape", "-s", 800, "-p", "Escape")
    if "press ESC (repeat)" not in received():
        raise Failure(f"Escape held for 0.8 s did not repeat; received:\n{received()}")

    wtype("-P", "Escape", "-s", 1500, "-p", "Escape")
    program.gone(TESTER, 5)
    program.window_focused(TITLE + "*")
    if not program.running():
        raise Failure(f"the program ended with the tester; output:\n{program.log_text()}")
    if program.wayland_warnings():
        raise Failure(f"warnings about Wayland: {program.wayland_warnings()!r}")


if __name__ == "__main__":
    run(main)
