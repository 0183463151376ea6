# SPDX-License-Identifier: MIT
"""The switcher under sway's headless back end: two small windows of two
programs on Wayland, the focus moved with swaymsg. Each bound profile is
written once the focus has rested, a quick move away and back writes
nothing, no two writes come closer than the interval, and with nothing happening the
switcher is never woken. sway refuses to
run as root, so sway, the programs and the simulator run as an unprivileged
user that the test makes.

Usage: test_switcher_sway.py SWITCHER DEVSIM ORVALISCTL FOCUS_WINDOW"""

import glob
import os
import pwd
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from switcher_session import Failure, Skip, run, wait_for  # noqa: E402

USER = "orvalis-switcher-test"
INTERVAL = 5.0
REST = 1.0


def make_user():
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        pass
    if os.geteuid() != 0:
        raise Skip("sway needs a user other than root, and only root can make one here")
    made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", USER])
    # Another run may have made it meanwhile (exit status 9).
    if made.returncode not in (0, 9):
        raise Skip("useradd could not make a user for sway")
    return pwd.getpwnam(USER)


def test(session):
    switcher, focus_window = sys.argv[1], sys.argv[4]
    for tool in ("sway", "swaymsg", "runuser"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed; the sway source cannot be tested")
    user = make_user()
    if os.geteuid() != 0:
        raise Skip("starting programs as another user needs root")

    runtime = os.path.join(session.work, "runtime")
    for program in ("editor", "player"):
        shutil.copy(focus_window, os.path.join(session.work, program))
    config = os.path.join(session.work, "sway.config")
    with open(config, "w") as text:
        text.write("output HEADLESS-1 resolution 1280x900\n")
    home = session.work
    settings = os.path.join(session.work, "config")
    os.mkdir(settings)
    for root, folders, files in os.walk(session.work):
        for entry in folders + files:
            os.lchown(os.path.join(root, entry), user.pw_uid, user.pw_gid)
    os.chown(session.work, user.pw_uid, user.pw_gid)

    common = dict(
        HOME=home,
        XDG_RUNTIME_DIR=runtime,
        XDG_CONFIG_HOME=settings,
        ORVALIS_PROFILES_DIR=session.profiles,
        ORVALIS_EXTRA_PORTS="",
        TMPDIR=session.work,
        PATH=os.environ["PATH"],
    )
    session.start(
        "sway",
        ["sway", "-c", config],
        env=dict(common, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman"),
        user=USER,
    )
    socket = wait_for("sway's IPC socket", lambda: glob.glob(os.path.join(runtime, "sway-ipc.*.sock")), 20)[0]
    display = wait_for(
        "sway's display", lambda: [os.path.basename(p) for p in glob.glob(os.path.join(runtime, "wayland-*")) if not p.endswith(".lock")], 20
    )[0]
    wayland = dict(common, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=display)

    def swaymsg(*arguments):
        done = subprocess.run(
            ["runuser", "-u", USER, "--", "env", f"SWAYSOCK={socket}", "swaymsg", *arguments],
            capture_output=True,
            text=True,
        )
        if done.returncode != 0:
            raise Failure(f"swaymsg {' '.join(arguments)}: {done.stdout}{done.stderr}")
        return done.stdout

    def focus(program):
        swaymsg(f"[app_id={program}] focus")

    for program in ("editor", "player"):
        session.start(program, [os.path.join(session.work, program), program.capitalize()], env=wayland, user=USER)
        wait_for(f"the {program}'s window", lambda: f'"app_id": "{program}"' in swaymsg("-t", "get_tree", "-r"), 20)

    def ctl(*arguments):
        done = subprocess.run(
            ["runuser", "-u", USER, "--", "env", *[f"{k}={v}" for k, v in common.items()], session.orvalisctl, *arguments],
            capture_output=True,
            text=True,
        )
        if done.returncode != 0:
            raise Failure(f"orvalisctl {' '.join(arguments)}: {done.stderr}")

    ctl("bind", "Editing", "editor")
    ctl("bind", "Video", "player")
    session.start_keyboard("Calls", user=USER)
    focus("editor")
    session.start("orvalis-switcher", [switcher, "--port", session.port], env=wayland, user=USER)

    wait_for("the first write", lambda: session.writes() == ["Editing"], 15)
    first = time.monotonic()
    focus("player")
    focus("editor")
    time.sleep(INTERVAL + REST + 1)
    if session.writes() != ["Editing"]:
        raise Failure(f"a quick move away and back wrote {session.writes()}")

    focus("player")
    wait_for("the player's profile", lambda: session.writes() == ["Editing", "Video"], 10)
    second = time.monotonic()
    focus("editor")
    wait_for("the editor's profile again", lambda: session.writes() == ["Editing", "Video", "Editing"], 15)
    third = time.monotonic()
    if min(second - first, third - second) < INTERVAL - 0.5:
        raise Failure(f"writes at {first:.1f}, {second:.1f} and {third:.1f} s")

    # With nothing happening, the switcher does no work.
    time.sleep(INTERVAL)
    session.check_idle("orvalis-switcher")


run(test)
