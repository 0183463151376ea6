# SPDX-License-Identifier: MIT
"""What a screen reader hears from the real program: the status line, the
connect button and the footer, read through the accessibility interface
before and after connecting to the simulated keyboard. Each is named by what
it shows, and follows it; fixed words are only their descriptions.

Usage: test_screen_reader.py PROGRAM SIMULATOR"""

import os
import subprocess
import sys
import tempfile

from on_screen import (
    Atspi,
    Failure,
    Program,
    children,
    click,
    description,
    find,
    group,
    name,
    of_role,
    press,
    run,
    wait_for,
    xdotool,
)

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
    # Found as a screen reader user finds them, by where they are: the
    # status bar in the Status group (whose news is spoken on each change),
    # the button beside the port list that is not the refresh button, the
    # label at the foot of the window.
    connection = group(window, "Serial Port Connection")
    status = find(group(window, "Status"), "status line", of_role(Atspi.Role.STATUS_BAR))
    connect = find(
        connection,
        "connect button",
        lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) != "Refresh port list",
    )
    footer = [a for a in children(children(window)[0]) if a.get_role() == Atspi.Role.LABEL][-1]

    def hears(what, accessible, wanted):
        heard = [None]

        def named():
            heard[0] = name(accessible)
            return heard[0] == wanted

        try:
            wait_for(f"the {what}'s name", named, 10)
        except Failure:
            raise Failure(f"a screen reader hears {heard[0]!r} as the {what}, not {wanted!r}") from None

    # The simulator's port is listed last, after the system's own ports.
    ports = find(connection, "port list", of_role(Atspi.Role.COMBO_BOX))
    port_count = children(children(ports)[0])
    hears("status line", status, f"Found {len(port_count)} COM port(s)")
    click(ports)
    xdotool("sleep", "0.5", "key", "End", "sleep", "0.2", "key", "Return")
    hears("port list", ports, port)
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
