# SPDX-License-Identifier: MIT
"""The switcher's icon in a tray host (Debian's trayer) on a virtual X
display, its menu opened with a right click and read through the
accessibility bus as a screen reader reads it: the status, the count of
writes, the profiles with the keyboard's checked; a profile applied with a
click reaches the simulator; Start at Login writes and removes the autostart
entry; a switch with no keyboard is reported as a failure; Quit ends it.

Usage: test_switcher_tray.py SWITCHER DEVSIM ORVALISCTL SCREENSHOT, on an X
display of its own (run_on_xvfb.sh) in a D-Bus session of its own. With
ORVALIS_SWITCHER_SCREENSHOT naming a file, SCREENSHOT (orvalis-screenshot)
takes the README's picture of the menu into it."""

import os
import shutil
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
from switcher_session import Failure, Skip, run  # noqa: E402

# Menus that came up, as the accessibility bus announced them.
shown_menus = []


def on_showing(event):
    try:
        if event.detail1 == 1 and event.source.get_role() in (Atspi.Role.POPUP_MENU, Atspi.Role.MENU):
            shown_menus.append(event.source)
    except GLib.Error:
        pass


def pump_until(what, check, seconds=10.0):
    """Runs the accessibility events' loop until check() is true."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(what)
        time.sleep(0.05)


def items(menu):
    """The menu's items as (name, enabled, checked, accessible), separators left out."""
    menu.clear_cache()
    found = []
    for index in range(menu.get_child_count()):
        item = menu.get_child_at_index(index)
        if item is None or item.get_role() == Atspi.Role.SEPARATOR:
            continue
        item.clear_cache()
        states = item.get_state_set()
        found.append(
            (item.get_name(), states.contains(Atspi.StateType.ENABLED), states.contains(Atspi.StateType.CHECKED), item)
        )
    return found


def press(item):
    """Presses the item as a screen reader does; the menu is closed after it
    (a press through the accessibility bus leaves it open)."""
    for index in range(Atspi.Action.get_n_actions(item)):
        if Atspi.Action.get_action_name(item, index) == "Press":
            Atspi.Action.do_action(item, index)
            close_menu()
            return
    raise Failure(f"{item.get_name()!r} cannot be pressed")


def icon_window(session, pid):
    found = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True, text=True).stdout.split()
    for window in found:
        info = subprocess.run(["xprop", "-id", window, "_XEMBED_INFO"], capture_output=True, text=True).stdout
        if "_XEMBED_INFO(" in info:
            return window
    return None


def open_menu(icon):
    """Right-clicks the icon; the menu's items once it has them."""
    before = len(shown_menus)
    subprocess.run(["xdotool", "mousemove", "--window", icon, "10", "10", "click", "3"], check=True)
    menu = pump_until("the menu did not come up", lambda: len(shown_menus) > before and shown_menus[-1])
    return pump_until("the menu has no items", lambda: items(menu))


def close_menu():
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    time.sleep(0.3)


def summary(found):
    """Each item's name, with [x] when checked and (disabled) when it cannot be chosen."""
    return [name + (" [x]" if checked else "") + ("" if enabled else " (disabled)") for name, enabled, checked, _ in found]


def item(found, wanted):
    for name, _, _, accessible in found:
        if name == wanted:
            return accessible
    raise Failure(f"no item {wanted!r} in {summary(found)}")


def test(session):
    switcher = sys.argv[1]
    if shutil.which("trayer") is None:
        raise Skip("trayer is not installed; the tray cannot be tested")
    listener = Atspi.EventListener.new(on_showing)
    listener.register("object:state-changed:showing")

    session.start(
        "trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200", "--height", "32"]
    )
    session.start_keyboard("Calls")
    env = dict(session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    process = session.start("orvalis-switcher", [switcher, "--port", session.port], env=env)
    icon = pump_until("the icon did not embed in the tray", lambda: icon_window(session, process.pid), 20)

    found = open_menu(icon)
    expected = [
        "Keyboard read (disabled)",
        "0 writes (disabled)",
        "Calls [x]",
        "Editing",
        "Video",
        "Open Orvalis",
        "Start at Login",
        "Quit",
    ]
    if summary(found) != expected:
        raise Failure(f"the menu at the start: {summary(found)}")

    # A click on a profile writes it, and the menu says so.
    press(item(found, "Video"))
    pump_until("Video was not written", lambda: session.writes() == ["Video"])
    found = open_menu(icon)
    # The README's picture of the menu, when asked for.
    picture = os.environ.get("ORVALIS_SWITCHER_SCREENSHOT")
    if picture:
        time.sleep(0.5)
        subprocess.run([sys.argv[4], picture, "--trim"], check=True)
    if summary(found)[:5] != ["Switched to \u201cVideo\u201d (disabled)", "1 write (disabled)", "Calls", "Editing", "Video [x]"]:
        raise Failure(f"the menu after choosing Video: {summary(found)}")

    # Start at Login: the desktop's autostart entry, written and removed.
    entry = os.path.join(session.env["XDG_CONFIG_HOME"], "autostart", "orvalis-switcher.desktop")
    press(item(found, "Start at Login"))
    pump_until("no autostart entry", lambda: os.path.exists(entry))
    with open(entry) as text:
        if f'Exec="{os.path.realpath(switcher)}"' not in text.read().splitlines():
            raise Failure("the autostart entry does not start the switcher")
    found = open_menu(icon)
    if "Start at Login [x]" not in summary(found):
        raise Failure(f"Start at Login is not checked: {summary(found)}")
    press(item(found, "Start at Login"))
    pump_until("the autostart entry stayed", lambda: not os.path.exists(entry))

    # With the keyboard gone a switch fails, is said so, and is not counted.
    keyboard = next(p for name, p, _ in session.processes if name == "orvalis-devsim")
    keyboard.terminate()
    keyboard.wait(5)
    found = open_menu(icon)
    press(item(found, "Editing"))
    deadline = time.monotonic() + 10
    while True:
        found = open_menu(icon)
        close_menu()
        status = summary(found)[0]
        if "failed" in status or time.monotonic() > deadline:
            break
    if not status.startswith("The switch to \u201cEditing\u201d failed: ") or summary(found)[1] != "1 write (disabled)":
        raise Failure(f"the menu after a failed switch: {summary(found)}")
    if "Video [x]" not in summary(found):
        raise Failure(f"the keyboard's profile is no longer checked: {summary(found)}")

    found = open_menu(icon)
    press(item(found, "Quit"))
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        raise Failure("Quit did not end the switcher")
    if process.returncode != 0:
        raise Failure(f"the switcher ended with {process.returncode}")


run(test)
