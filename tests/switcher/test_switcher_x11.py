# SPDX-License-Identifier: MIT
"""The switcher on X11 with a window manager (openbox): two small windows of
two programs, each bound to a profile. Moving the focus between them writes
each profile once it has rested; a quick move away and back writes nothing,
since the keyboard has the profile already; no two writes come closer than
the interval; and with nothing happening the switcher is never woken.

Usage: test_switcher_x11.py SWITCHER DEVSIM ORVALISCTL FOCUS_WINDOW, on an X
display of its own (run_on_xvfb.sh)."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from switcher_session import Failure, run, wait_for  # noqa: E402

REST = 1.0
INTERVAL = 5.0


def window_of(title):
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True
    ).stdout.split()
    return found[0] if found else None


def activate(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, capture_output=True)


def window_manager_running():
    check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
    return "window id" in check.stdout


def test(session):
    switcher, focus_window = sys.argv[1], sys.argv[4]
    session.start("openbox", ["openbox", "--sm-disable"])
    wait_for("the window manager", window_manager_running, 20)

    # Two programs: the same small window under two executable names.
    programs = {}
    for program in ("editor", "player"):
        path = os.path.join(session.work, program)
        shutil.copy(focus_window, path)
        session.start(program, [path, program.capitalize()])
        programs[program] = wait_for(f"the {program}'s window", lambda: window_of(program.capitalize()), 20)
    session.ctl("bind", "Editing", "editor")
    session.ctl("bind", "Video", "player")

    session.start_keyboard("Calls")
    activate(programs["editor"])
    session.start("orvalis-switcher", [switcher, "--port", session.port])

    # At the start the keyboard is read, and the program in front gets its
    # profile once the focus has rested.
    wait_for("the first write", lambda: session.writes() == ["Editing"], 15)
    if session.received[0] != "GET_CONFIG":
        raise Failure(f"the keyboard was not read first: {session.received}")
    first = time.monotonic()

    # Away and straight back: the keyboard already has the editor's profile.
    activate(programs["player"])
    activate(programs["editor"])
    time.sleep(INTERVAL + REST + 1)
    if session.writes() != ["Editing"]:
        raise Failure(f"a quick move away and back wrote {session.writes()}")

    # The player in front: its profile, once.
    activate(programs["player"])
    wait_for("the player's profile", lambda: session.writes() == ["Editing", "Video"], 10)
    second = time.monotonic()

    # Back to the editor at once: inside the interval, so written when it ends.
    activate(programs["editor"])
    wait_for("the editor's profile again", lambda: session.writes() == ["Editing", "Video", "Editing"], 15)
    third = time.monotonic()
    if third - second < INTERVAL - 0.5:
        raise Failure(f"two writes {third - second:.1f} s apart")

    # A second activation of the program in front is no switch.
    activate(programs["player"])
    activate(programs["editor"])
    time.sleep(INTERVAL + REST + 1)
    if session.writes() != ["Editing", "Video", "Editing"]:
        raise Failure(f"writes without a new profile: {session.writes()}")
    if second - first < INTERVAL - 0.5:
        raise Failure(f"two writes {second - first:.1f} s apart")

    # With nothing happening, the switcher does no work.
    session.check_idle("orvalis-switcher")

run(test)
