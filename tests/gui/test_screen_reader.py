"""What a screen reader hears from the real program: the status line, the
connect button and the footer, read through the accessibility interface
before and after connecting to the simulated keyboard. Each is named by what
it shows, and follows it; fixed words are only their descriptions.

Usage: test_screen_reader.py PROGRAM SIMULATOR"""

import os
import subprocess
import sys
import tempfile

from gi.repository import Atspi
from on_screen import Failure, Program, description, find, group, name, of_role, press, run, text, wait_for

FOOTER = "\u00a9 2026 Taskeln \u2022 https://taskeln.example/"


def main():
    program_path, simulator_path = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="orvalis-screen-reader-")
    link = os.path.join(work, "kb")
    simulator = subprocess.Popen(
        [simulator_path, "--baud", "0", "--link", link, "--config", "Button1|ESC;SCROLL_DIR=1"],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    simulator.stdout.readline()  # its port, once the link is there
    program = Program(program_path, extra_ports=link)
    try:
        check(program, link)
    finally:
        program.end()
        simulator.kill()
        simulator.wait()


def check(program, port):
    window = program.consent_and_window()
    # Found as a screen reader user finds them, by where they are.
    status = find(group(window, "Status"), "status line", of_role(Atspi.Role.LABEL))
    connect = find(
        group(window, "Serial Port Connection"),
        "connect button",
        lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) != "Refresh port list",
    )
    footer = find(window, "footer", lambda a: a.get_role() == Atspi.Role.LABEL and "Taskeln" in text(a))

    def hears(what, accessible, wanted):
        wait_for(f"a screen reader to hear {wanted!r} as the {what}", lambda: name(accessible) == wanted, 10)

    hears("status line", status, "Found 1 COM port(s)")
    hears("connect button", connect, "Connect")
    hears("footer", footer, FOOTER)
    # Their fixed words are descriptions, which a screen reader adds.
    for what, accessible, wanted in (
        ("status line", status, "Status line"),
        ("connect button", connect, "Connects to the selected port, or disconnects"),
        ("footer", footer, "Footer"),
    ):
        if description(accessible) != wanted:
            raise Failure(f"the {what}'s description is {description(accessible)!r}, not {wanted!r}")

    press(connect)
    hears("status line", status, "Configuration loaded successfully")
    hears("connect button", connect, "Disconnect")
    hears("footer", footer, FOOTER)

    press(connect)
    hears("status line", status, "Disconnected")
    hears("connect button", connect, "Connect")
    if not program.running():
        raise Failure(f"the program ended; output:\n{program.log_text()}")


if __name__ == "__main__":
    run(main)
