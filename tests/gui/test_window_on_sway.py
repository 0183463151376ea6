# SPDX-License-Identifier: MIT
"""The real program on a Wayland desktop (sway), from the keyboard alone,
with keys typed through the virtual-keyboard protocol: Return in the consent
dialog, End in the port list, Tab and Space on Connect to reach the
simulated keyboard, a combination capture of Control+C in row 2 with its
changed mark in the row and the title, Alt, Down, Return for File > Open
Configuration..., and Control+Q, which asks about the changes: Escape keeps
the window, and Discard ends the program, with no warning about Wayland.

Usage: test_window_on_sway.py PROGRAM SIMULATOR"""

import os
import subprocess
import sys
import tempfile

from on_screen import Atspi, Failure, description, find, group, name, of_role, run, text, wait_for
from wayland_desktop import WaylandProgram, focused, held, keys, tab_to, typed_until, window, wtype

TITLE = "Orvalis - Configuration"
CHANGED = "Changed, not on the keyboard yet"


def main():
    program_path, simulator_path = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="orvalis-window-on-sway-")
    link = os.path.join(work, "kb")
    simulator = subprocess.Popen(
        [simulator_path, "--baud", "0", "--link", link],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    simulator.stdout.readline()  # its port, once the link is there
    program = WaylandProgram(program_path, extra_ports=link)
    try:
        check(program, link)
    finally:
        program.end()
        simulator.kill()
        simulator.wait()


def check(program, port):
    window_frame = program.consent_and_window()
    connection = group(window_frame, "Serial Port Connection")
    status = find(group(window_frame, "Status"), "status line", of_role(Atspi.Role.STATUS_BAR))

    # The port list has the focus; the simulator's port is the last.
    ports = find(connection, "port list", of_role(Atspi.Role.COMBO_BOX))
    typed_until(f"the port list to show {port}", keys("End"), lambda: name(ports) == port)
    tab_to(window_frame, "Connect")
    wtype(*keys("space"))
    wait_for("the configuration read from the keyboard", lambda: name(status) == "Configuration loaded successfully", 20)

    # A combination capture: Control and C held down, and Return.
    tab_to(window_frame, "Combo for Button 2")
    wtype(*keys("space"))
    wait_for(
        "the capture's prompt",
        lambda: name(status) == "Press key combination and ENTER when done (ESC to cancel)...",
        5,
    )
    wtype(*held("ctrl", "-P", "c", "-s", 50, "-k", "Return", "-p", "c"))
    field = find(window_frame, "Button 2 field", lambda a: name(a) == "Button 2 action")
    seen = [None]

    def row_2():
        seen[0] = (text(field), description(field))
        return seen[0] == ("Ctrl+C", CHANGED)

    try:
        wait_for("row 2", row_2, 5)
    except Failure:
        raise Failure(f"row 2 reads {seen[0]!r}, not ('Ctrl+C', {CHANGED!r})") from None
    wait_for("the changed mark in the title", lambda: window(TITLE + "*", program.process.pid), 5)

    # The menus from the keyboard: Alt alone opens the menu bar, Down opens
    # File on its first entry, Return takes it. An open menu closes with the
    # virtual keyboard that opened it, so all in one call, which stays until
    # the dialog is there.
    typed_until(
        "File > Open Configuration... from the keyboard",
        ["-P", "Alt_L", "-s", 300, "-p", "Alt_L", *keys("Down", "Return", pause_ms=300)],
        lambda: window("Open Configuration", program.process.pid),
    )
    program.window_focused("Open Configuration")
    wtype(*keys("Escape"))
    program.gone("Open Configuration")
    program.window_focused(TITLE + "*")

    # Control+Q asks first; Escape keeps the window and its change.
    wtype(*held("ctrl", "-k", "q"))
    program.window_focused("Unsaved Changes")
    wtype(*keys("Escape"))
    program.gone("Unsaved Changes")
    program.window_focused(TITLE + "*")
    if not program.running() or text(field) != "Ctrl+C":
        raise Failure("the window or its change went although the close was called off")

    # Again, and Discard: the program ends.
    wtype(*held("ctrl", "-k", "q"))
    box = program.window_focused("Unsaved Changes")
    tab_to(box, "Discard", limit=5)
    wtype(*keys("space"))
    wait_for("the program to end after Discard", lambda: not program.running(), 10)
    if program.process.returncode != 0:
        raise Failure(f"exit code {program.process.returncode}; output:\n{program.log_text()}")
    if program.wayland_warnings():
        raise Failure(f"warnings about Wayland: {program.wayland_warnings()!r}")
    if focused() is not None:
        raise Failure(f"a window is left open: {focused()!r}")


if __name__ == "__main__":
    run(main)
