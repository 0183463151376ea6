# SPDX-License-Identifier: MIT
"""What the user set is never replaced behind their back, on the real program
with real key presses and the simulated keyboard: a configuration opened from
a file and then connected stays shown and marked, and Save to KB sends the
file's buttons; a change followed by Connect and at once Control+Q asks
before closing, no load starts while the question is open, and its Save to KB
closes the program as soon as the keyboard acknowledges, with no other box.

Usage: test_unsaved_work_on_screen.py PROGRAM SIMULATOR"""

import os
import subprocess
import sys
import tempfile
import threading
import time

from on_screen import Atspi, Failure, Program, click, find, group, name, of_role, press, row_button, row_field, run
from on_screen import shows, text, visible_window, wait_for, xdotool

TITLE = "Orvalis - Configuration"
KEYBOARD = "Button1|ESC;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1"


class Simulator:
    """The simulated keyboard on a link, with every line it receives."""

    def __init__(self, path, link):
        self.process = subprocess.Popen(
            [path, "--baud", "0", "--link", link, "--config", KEYBOARD],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.process.stdout.readline()  # its port, once the link is there
        self.received = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            if line.startswith("RX "):
                self.received.append(line[3:].rstrip("\n"))

    def end(self):
        self.process.kill()
        self.process.wait()


def choose_last_port_and_connect(window):
    connection = group(window, "Serial Port Connection")
    ports = find(connection, "port list", of_role(Atspi.Role.COMBO_BOX))
    click(ports)
    xdotool("sleep", "0.5", "key", "End", "sleep", "0.2", "key", "Return", "sleep", "0.2")
    return find(
        connection, "connect button", lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) != "Refresh port list"
    )


def status_line(window):
    return find(group(window, "Status"), "status line", of_role(Atspi.Role.STATUS_BAR))


def file_then_connect(program_path, simulator_path, work):
    """The README's steps: open a file, connect, Save to KB."""
    link = os.path.join(work, "kb-file")
    path = os.path.join(work, "mine.orvalis")
    with open(path, "w") as file:
        file.write("# Orvalis configuration 1\nButton1|F7\nButton2|\nButton3|STR:hi\nButton4|\nSCROLL_DIR=1\n")
    simulator = Simulator(simulator_path, link)
    program = Program(program_path, arguments=[path], extra_ports=link)
    try:
        window = program.consent_and_window(TITLE + "*")
        connect = choose_last_port_and_connect(window)
        press(connect)
        shows("status line", status_line(window), f"Connected to {link}; the window's changes are not on the keyboard yet")
        if simulator.received != ["GET_CONFIG"]:
            raise Failure(f"the keyboard received {simulator.received!r}")
        for row, wanted in ((1, "F7"), (2, ""), (3, "STR:hi")):
            if text(row_field(window, row)) != wanted:
                raise Failure(f"after the load, Button {row} reads {text(row_field(window, row))!r}, not {wanted!r}")
        # Still marked as not on the keyboard.
        wait_for("the title's mark", lambda: visible_window(TITLE + "\\*"), 5)
        press(find(window, "Save to KB button", lambda a: name(a) == "Save to KB"))
        program.answer_question("Success", "OK")
        wait_for("the save", lambda: len(simulator.received) == 2, 5)
        if simulator.received[1] != "SET_CONFIG Button1|F7;Button2|;Button3|STR:hi;Button4|;SCROLL_DIR=1":
            raise Failure(f"Save to KB sent {simulator.received[1]!r}")
    finally:
        program.end()
        simulator.end()


def change_connect_close(program_path, simulator_path, work):
    """A change, Connect, and Control+Q before the load comes due."""
    link = os.path.join(work, "kb-close")
    simulator = Simulator(simulator_path, link)
    program = Program(program_path, extra_ports=link)
    try:
        window = program.consent_and_window()
        connect = choose_last_port_and_connect(window)
        click(row_button(window, "Key", 2))
        xdotool("key", "F5")
        wait_for("the captured key", lambda: text(row_field(window, 2)) == "F5", 5)
        press(connect)
        # Connected, and the load due half a second later: close now.
        wait_for("the connection", lambda: name(connect) == "Disconnect", 5)
        xdotool("key", "ctrl+q")
        wait_for("the close question", lambda: visible_window("Unsaved Changes"), 5)
        # The load comes due while the question is open (on a slow machine it
        # may have run just before: then only as what the keyboard has), and
        # nothing starts on the wire while the question is open.
        before = list(simulator.received)
        time.sleep(1.0)
        if simulator.received != before or before not in ([], ["GET_CONFIG"]):
            raise Failure(f"while the question was open the keyboard received {simulator.received!r}")
        # Its default button is Save to KB.
        xdotool("windowfocus", "--sync", visible_window("Unsaved Changes"), "key", "Return")
        # Closed once the keyboard acknowledged: no box in between.
        try:
            program.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("the program is still running after the save: " + repr(simulator.received)) from None
        if simulator.received != before + ["SET_CONFIG Button1|;Button2|F5;Button3|;Button4|;SCROLL_DIR=1"]:
            raise Failure(f"the keyboard received {simulator.received!r}")
    finally:
        program.end()
        simulator.end()


def main():
    program_path, simulator_path = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="orvalis-unsaved-")
    file_then_connect(program_path, simulator_path, work)
    change_connect_close(program_path, simulator_path, work)


if __name__ == "__main__":
    run(main)
