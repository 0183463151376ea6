# SPDX-License-Identifier: MIT
"""A person who cannot see the screen uses the real program with a real
screen reader, Orca, and the keyboard alone: the consent dialog, every
control of the window in Tab order, choosing the simulated keyboard's port,
connecting, a combination capture, a preset, a save with and without the
keyboard's acknowledgement, Help > About and Help > Privacy Settings, and the
button tester with its way out. Each step waits for what Orca says and
checks it; a failure quotes what was said instead. The whole transcript is
printed at the end.

Usage: test_orca_walk.py PROGRAM SIMULATOR"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from on_screen import Failure, Program, run, visible_window, wait_for, xdotool
from orca_session import ScreenReader

# The simulated keyboard's Button 1 types Escape, which the tester matches.
SIMULATOR_CONFIG = "Button1|ESC;Button2|;Button3|;Button4|;SCROLL_DIR=1"

# A control spoken without its name: a role alone.
UNNAMED = re.compile(r"^(push button|read only text|text|combo box|check box|menu item|menu|label)\b")
# What Orca says of a control that takes the focus: its name, role and state.
CONTROL = re.compile(r"(push button|text|combo box|check box (not )?checked|frame)\.?$")


class Walk:
    def __init__(self, reader):
        self.reader = reader
        self.steps = []  # (what was done, what Orca said)
        self.mark = 0

    def step(self, what):
        """Starts a step; what Orca says from now on belongs to it."""
        self.close_step()
        self.steps.append([what, []])

    def close_step(self):
        lines = self.reader.spoken()
        if self.steps:
            self.steps[-1][1].extend(lines[self.mark :])
        self.mark = len(lines)

    def transcript(self):
        self.close_step()
        out = []
        for what, lines in self.steps:
            out.append(f"{what}:")
            out.extend(f"    {line!r}" for line in lines)
        return "\n".join(out)

    def hear(self, what, matches, seconds=60):
        if isinstance(matches, str):
            wanted = matches
            matches = lambda line: line.startswith(wanted)  # noqa: E731
        return self.reader.wait_for_speech(what, lambda line: bool(matches(line)), seconds)

    def key(self, *keys):
        xdotool("key", "--delay", "50", *keys)

    def alt(self):
        """Alt alone, held as a person holds a key. The program hears a key
        only once the accessibility bus has let it pass, each on its own
        reply or time-out, so an Alt let go 25 ms after it went down may
        reach the menu bar after its release and not open it."""
        xdotool("keydown", "alt", "sleep", "0.4", "keyup", "alt")

    def menu(self, menus, entries):
        """Alt, then Left to each of `menus` (from File, leftwards round to
        the last), then Down to each of `entries`, each heard, and Return on
        the last entry."""
        self.alt()
        self.hear("the menu bar", "File")
        for menu in menus:
            self.key("Left")
            self.hear(f"the {menu} menu", menu)
        for entry in entries:
            self.key("Down")
            self.hear(entry, entry)
        self.key("Return")

    def tab_to(self, name, limit=40):
        """Presses Tab until Orca names the control `name`; every control on
        the way must be spoken with a name."""
        for _ in range(limit):
            before = len(self.reader.spoken())
            self.key("Tab")
            line = self.hear(f"the control after Tab (on the way to {name!r})", CONTROL.search)
            heard = self.reader.spoken()[before:]
            for spoken in heard:
                if UNNAMED.match(spoken):
                    raise Failure(f"a control was spoken without a name: {spoken!r}")
            if line.startswith(name):
                return
        raise Failure(f"Tab never reached {name!r}")


def main():
    program_path, simulator_path = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="orvalis-orca-walk-")
    link = os.path.join(work, "kb")
    simulator = subprocess.Popen(
        [simulator_path, "--baud", "0", "--link", link, "--config", SIMULATOR_CONFIG],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    simulator.stdout.readline()  # its port, once the link is there
    reader = None
    program = None
    walk = None
    try:
        reader = ScreenReader()
        walk = Walk(reader)
        program = Program(program_path, extra_ports=link)
        walk_through(walk, program, simulator, link)
    finally:
        if walk:
            print(walk.transcript())
        if program:
            program.end()
        if reader:
            reader.end()
        simulator.send_signal(signal.SIGCONT)
        simulator.kill()
        simulator.wait()


def walk_through(walk, program, simulator, link):
    walk.step("the consent dialog opens")
    walk.hear("the consent dialog's title", "Privacy & Analytics dialog")
    walk.hear("its text, focused", "Analytics & Privacy.")
    walk.step("Down in its text")
    walk.key("Down")
    walk.hear("the text's next line", lambda l: "minimal anonymous usage" in l)
    walk.step("Tab")
    walk.key("Tab")
    walk.hear("the consent check box with its state", "I agree to anonymous usage analytics check box not checked")
    walk.step("Tab")
    walk.key("Tab")
    walk.hear("the OK button", "OK push button")
    walk.step("Return")
    walk.key("Return")
    walk.hear("the configuration window", "Orvalis - Configuration frame")
    walk.hear("the port list, focused", "Select COM Port: combo box")
    walk.hear("the selected port", lambda l: l.startswith("/"))

    walk.step("Tab through the window")
    for name in (
        "Connect push button",
        "Refresh port list push button",
        *[
            f"{control} for Button {n} push button" if control else f"Button {n} action read only text"
            for n in range(1, 5)
            for control in ("", "Key", "Combo", "String", "Presets")
        ],
        "Reverse Scroll Direction check box not checked",
        "Load from KB push button",
        "Save to KB push button",
        "Orvalis - Configuration",
        "Select COM Port: combo box",
    ):
        walk.tab_to(name, limit=1)
    walk.hear("the selected port", lambda l: l.startswith("/"))

    walk.step("End in the port list")
    walk.key("End")
    walk.hear("the simulator's port, announced as it is chosen", f"{link}.")

    walk.step("Tab, Shift+Tab")
    walk.key("Tab")
    walk.hear("the connect button", "Connect push button")
    walk.key("shift+Tab")
    walk.hear("the port list", "Select COM Port: combo box")
    walk.hear("the simulator's port, now selected", link)

    walk.step("Tab, Space on Connect")
    walk.tab_to("Connect push button", limit=1)
    before = len(walk.reader.spoken())
    walk.key("space")
    walk.hear("the connection", f"Connected to {link}.")
    walk.hear("the load", "Configuration loaded successfully.")
    heard = walk.reader.spoken()[before:]
    moved = [l for l in heard if "Refresh port list" in l]
    if moved:
        raise Failure(f"the focus left Connect while the port opened: Orca said {moved!r}")

    walk.step("Insert+KP_Enter twice, Orca's command to read the status bar")
    xdotool("keydown", "Insert", "key", "--delay", "100", "KP_Enter", "KP_Enter", "keyup", "Insert")
    walk.hear("the status line", "Configuration loaded successfully statusbar")
    walk.step("Tab, Shift+Tab: the focus is still on the connect button")
    walk.key("Tab")
    walk.hear("the refresh button, next after the connect button", "Refresh port list push button")
    walk.key("shift+Tab")
    walk.hear("the connect button, now Disconnect", "Disconnect push button")

    walk.step("a combination capture in row 2: Space on Combo, Control+C, Return")
    walk.tab_to("Combo for Button 2 push button")
    walk.key("space")
    walk.hear("the capture's prompt", "Press key combination and ENTER when done (ESC to cancel)...")
    xdotool("keydown", "ctrl", "key", "c", "key", "Return", "keyup", "ctrl")
    walk.hear("the capture's result", "Combo set successfully.")

    walk.step("Presets of row 2: Space, Down, Return")
    walk.tab_to("Presets for Button 2 push button")
    walk.key("space")
    # Orca says nothing as the menu opens, and a key pressed before it is
    # open would go to the window; its entries are spoken on Down.
    time.sleep(1.5)
    walk.key("Down")
    walk.hear("a preset (its label)", lambda l: not l.endswith(" ") and l != "Status line.")
    walk.key("Return")
    walk.hear("the preset applied", lambda l: l.startswith("Preset '") and "Button 2" in l)

    walk.step("Save to KB")
    walk.tab_to("Save to KB push button")
    walk.key("space")
    walk.hear("the Success box", lambda l: l.endswith("Success."))
    walk.hear("the Success box's text", "Configuration saved successfully.")
    walk.key("Return")
    walk.hear("the focus back on Save to KB", "Save to KB push button")

    walk.step("Save to KB while the keyboard does not answer")
    simulator.send_signal(signal.SIGSTOP)
    try:
        walk.key("space")
        walk.hear("the Warning box", lambda l: l.endswith("Warning."), 90)
        walk.hear("the Warning box's text", "No acknowledgement received.")
        walk.key("Return")
        walk.hear("the focus back on Save to KB", "Save to KB push button")
    finally:
        simulator.send_signal(signal.SIGCONT)

    walk.step("Help > About: Alt, Left, Down, Return")
    walk.menu(["Help"], ["About"])
    walk.hear("the About box", lambda l: "Orvalis v1.0.0" in l)
    walk.key("Return")
    # Alt opens the menu bar only once the window is active again.
    walk.hear("the focus back on Save to KB", "Save to KB push button")

    walk.step("Help > Privacy Settings: Alt, Left, Down, Down, Return")
    walk.menu(["Help"], ["About", "Privacy Settings"])
    walk.hear("the privacy dialog", "Privacy & Analytics dialog")
    walk.key("Escape")
    walk.hear("the focus back on Save to KB", "Save to KB push button")

    walk.step("Keyboard > Test Buttons...: Alt, Left, Left, Down, Return")
    walk.menu(["Help", "Keyboard"], ["Test Buttons"])
    walk.hear("the tester and its way out", lambda l: "hold down Escape" in l)

    walk.step("the keyboard's Button 1 (Escape)")
    before = len(walk.reader.spoken())
    walk.key("Escape")
    walk.hear("row 1's new result", "notification Works: received ESC")
    walk.hear("whose result it is", "Result for Button 1")
    recited = [l for l in walk.reader.spoken()[before:] if l.startswith("Test Buttons dialog")]
    if recited:
        raise Failure(f"the whole dialog was read again before its result: {recited!r}")
    if not visible_window("Test Buttons"):
        raise Failure("a tap of Escape, which a keyboard's button sends, closed the tester")

    walk.step("Escape held down for a second and a half")
    xdotool("keydown", "Escape", "sleep", "1.5", "keyup", "Escape")
    wait_for("the tester to close", lambda: not visible_window("Test Buttons"), 10)

    walk.step("Control+Q")
    walk.key("ctrl+q")
    wait_for("the program to end", lambda: not program.running(), 20)


if __name__ == "__main__":
    run(main)
