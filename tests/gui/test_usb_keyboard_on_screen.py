# SPDX-License-Identifier: MIT
"""The real program with USB serial devices as the system reports them
(umockdev), read through the accessibility interface as a screen reader
reads it: each entry of the port list names its device, and the list
describes the selected one; the list follows plug events and keeps the
selection; the keyboard that gave its configuration is followed when it is
unplugged and comes back under another name: loaded, or, with a change in
the window, only connected; never after Disconnect; and at the next start it
is the selected entry under its newest name, with nothing connected.

Usage: test_usb_keyboard_on_screen.py PROGRAM"""

import os
import sys
import tempfile
import time

from on_screen import Atspi, Failure, Program, children, click, description, find, fresh, group, name, of_role, press
from on_screen import row_button, row_field, run, shows, text, wait_for, xdotool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from usb_testbed import Testbed, UsbDevice  # noqa: E402

PAD = ("1209", "a1b2", "Taskeln", "Four-Key Pad", "ORV-0001")
CONFIG = "Button1|ESC;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1"


def keyboard(tty, socket):
    return UsbDevice(tty, socket, *PAD)


def entry(device):
    return f"{device.port} - {device.product} ({device.maker})"


class Window:
    def __init__(self, frame):
        self.frame = frame
        connection = group(frame, "Serial Port Connection")
        self.status = find(group(frame, "Status"), "status line", of_role(Atspi.Role.STATUS_BAR))
        self.ports = find(connection, "port list", of_role(Atspi.Role.COMBO_BOX))
        self.connect = find(
            connection,
            "connect button",
            lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) != "Refresh port list",
        )
        self.scroll = find(frame, "scroll check box", of_role(Atspi.Role.CHECK_BOX))

    def entries(self):
        return sorted(name(item) for item in children(children(self.ports)[0]))

    def shows(self, what, accessible, wanted, seconds=10):
        shows(what, accessible, wanted, seconds)

    def stays(self, what, accessible, wanted, seconds=1.5):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if name(accessible) != wanted:
                raise Failure(f"the {what} changed to {name(accessible)!r}; it should have stayed {wanted!r}")
            time.sleep(0.1)


def main():
    program_path = sys.argv[1]
    bed = Testbed()
    settings = tempfile.mkdtemp(prefix="orvalis-usb-settings-")
    adapter = UsbDevice("ttyUSB0", "1-4", "0403", "6001", "FTDI", "FT232R USB UART")
    adapter_end = bed.add(adapter)
    pad = keyboard("ttyACM0", "1-2")
    played = bed.add(pad, CONFIG)

    program = Program(program_path, env=bed.environment(), settings=settings)
    try:
        pad = first_run(program, bed, pad, played)
    finally:
        program.end()
    if adapter_end.received:
        raise Failure(f"the adapter, never chosen, received {adapter_end.received!r}")

    # Back at the next start in yet another socket: selected, not connected.
    bed.remove(pad)
    pad = keyboard("ttyACM4", "2-3")
    played = bed.add(pad, CONFIG)
    program = Program(program_path, env=bed.environment(), settings=settings)
    try:
        window = Window(program.consent_and_window())
        window.shows("port list", window.ports, entry(pad))
        window.shows("connect button", window.connect, "Connect")
        window.stays("status line", window.status, "Found 3 COM port(s)")
        if played.received:
            raise Failure(f"the keyboard received {played.received!r} before Connect was pressed")
    finally:
        program.end()


def first_run(program, bed, pad, played):
    window = Window(program.consent_and_window())
    adapter_entry = "/dev/ttyUSB0 - FT232R USB UART (FTDI)"
    if window.entries() != sorted([entry(pad), adapter_entry]):
        raise Failure(f"the port list holds {window.entries()!r}")

    # The keyboard chosen by hand: its entry, and the list's description.
    click(window.ports)
    xdotool("sleep", "0.5", "key", "Home", "sleep", "0.2")
    # The list is in the system's order; down to the keyboard.
    if name(window.ports) != entry(pad):
        xdotool("key", "Down", "sleep", "0.2")
    xdotool("key", "Return")
    window.shows("port list", window.ports, entry(pad))
    if description(window.ports) != entry(pad) + ", USB ID 1209:a1b2, serial number ORV-0001":
        raise Failure(f"the port list's description is {description(window.ports)!r}")
    press(window.connect)
    window.shows("status line", window.status, "Configuration loaded successfully")

    # A device plugged in while the keyboard is selected: listed, and the
    # selection stays.
    other = UsbDevice("ttyACM5", "1-5", "16c0", "0483", "Example Labs", "Serial Bridge", "12345")
    bed.add(other)
    wait_for("the new port in the list", lambda: len(window.entries()) == 3)
    window.shows("port list", window.ports, entry(pad))
    window.shows("connect button", window.connect, "Disconnect")

    # Unplugged while connected, and back under another name: connected
    # and loaded again, by itself.
    bed.remove(pad)
    window.shows("status line", window.status, "Device disconnected")
    window.shows("connect button", window.connect, "Connect")
    pad = keyboard("ttyACM1", "1-3")
    played = bed.add(pad, CONFIG)
    window.shows("status line", window.status, "Reconnected to /dev/ttyACM1; configuration loaded successfully")
    window.shows("port list", window.ports, entry(pad))
    window.shows("connect button", window.connect, "Disconnect")
    wait_for("GET_CONFIG at the keyboard", lambda: played.received == ["GET_CONFIG"])

    # With a change the keyboard does not have: connected, not loaded.
    click(window.scroll)
    wait_for("the ticked box", lambda: fresh(window.scroll).get_state_set().contains(Atspi.StateType.CHECKED))
    bed.remove(pad)
    window.shows("status line", window.status, "Device disconnected")
    pad = keyboard("ttyACM2", "2-1")
    played = bed.add(pad, CONFIG)
    window.shows(
        "status line", window.status, "Reconnected to /dev/ttyACM2; the window's changes are not on the keyboard yet"
    )
    window.shows("connect button", window.connect, "Disconnect")
    # The keyboard is read, but only as what it has: the change stays.
    wait_for("GET_CONFIG at the keyboard", lambda: played.received == ["GET_CONFIG"])
    if not fresh(window.scroll).get_state_set().contains(Atspi.StateType.CHECKED):
        raise Failure("the load after the return replaced the window's change")

    # Gone and back within one burst of plug events (a quick replug), while
    # a String capture runs: followed, and the typed text is kept.
    field = row_field(window.frame, 4)
    press(row_button(window.frame, "String", 4))
    window.shows("status line", window.status, "Type a string and press ENTER when done (ESC to cancel)...")
    xdotool("type", "--delay", "40", "hello")
    wait_for("the typed text", lambda: text(field) == "hello")
    gone = pad
    pad = keyboard("ttyACM6", "2-4")
    bed.remove(gone)
    played = bed.add(pad, CONFIG)
    window.shows(
        "status line", window.status, "Reconnected to /dev/ttyACM6; the window's changes are not on the keyboard yet"
    )
    if played.received != ["GET_CONFIG"] or text(field) != "hello":
        raise Failure(f"the return during the capture: {played.received!r}, the field reads {text(field)!r}")
    xdotool("key", "Return")
    window.shows("status line", window.status, "String set successfully")
    time.sleep(0.7)
    if played.received != ["GET_CONFIG"] or text(field) != "STR:hello":
        raise Failure(f"after the capture: {played.received!r} received, the field reads {text(field)!r}")

    # Disconnect by hand: the keyboard's return connects nothing.
    press(window.connect)
    window.shows("status line", window.status, "Disconnected")
    bed.remove(pad)
    pad = keyboard("ttyACM3", "2-2")
    played = bed.add(pad, CONFIG)
    window.shows("port list", window.ports, entry(pad))
    window.stays("status line", window.status, "Disconnected")
    window.shows("connect button", window.connect, "Connect")
    if played.received:
        raise Failure(f"the keyboard received {played.received!r} after Disconnect")
    return pad


if __name__ == "__main__":
    run(main)
