# SPDX-License-Identifier: MIT
"""The real program on a Wayland desktop, driven from the keyboard alone:
keys are typed through the virtual-keyboard protocol with wtype, and which
windows are open (their titles, and which one has the focus) is read from
sway's tree of windows. What a window shows is read through the
accessibility bus, as on X11, which works the same on Wayland but for two
things: the places of things on the screen, which a Wayland client does not
know (each window's start at 0, 0), and the focus within a window, which
shows only while the window is active, and so only while a virtual keyboard
is there (see typed_until).

A test script that imports this runs inside run_on_sway.py (sway, as the
desktop's own user) and dbus-run-session; see CMakeLists.txt beside it."""

import json
import os
import subprocess
import sys
import time

from gi.repository import GLib
from on_screen import Atspi, Failure, Program, children, fresh, name, wait_for

# Every wtype call makes a new virtual keyboard with a keymap of its own. A
# Qt client loses the first key press after it (only its release arrives),
# so every call starts with a tap of Shift, and a short pause before the keys
# that count.
WTYPE = ("wtype", "-k", "Shift_L", "-s", "50")


def swaymsg(*arguments):
    return subprocess.run(["swaymsg", *arguments], check=True, capture_output=True, text=True).stdout


def windows():
    """Every window sway shows, as (title, app_id, pid, focused), in the
    order of its tree."""
    found = []

    def walk(node):
        if node.get("type") in ("con", "floating_con") and node.get("pid"):
            found.append((node.get("name"), node.get("app_id"), node.get("pid"), node.get("focused")))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(swaymsg("-t", "get_tree")))
    return found


def window(title, pid=None):
    """The window titled `title` (of the process `pid`), or None."""
    for found in windows():
        if found[0] == title and (pid is None or found[2] == pid):
            return found
    return None


def focused():
    """The title of the window with the keyboard focus, or None."""
    for title, _, _, has_focus in windows():
        if has_focus:
            return title
    return None


def wtype(*arguments):
    """One wtype call: one new virtual keyboard, typing `arguments` and
    gone at the end."""
    subprocess.run([*WTYPE, *[str(a) for a in arguments]], check=True, capture_output=True)


def typed_until(what, arguments, check, keep_ms=10000):
    """Types `arguments` and keeps the virtual keyboard for up to `keep_ms`
    more, until check() gives a true value, which it returns. A Qt window
    is active only while a keyboard is there to give it the focus (between
    two wtype calls the seat has none), and the focus within it shows
    through the accessibility bus only while it is active."""
    typing = subprocess.Popen(
        [*WTYPE, *[str(a) for a in arguments], "-s", str(keep_ms)], stderr=subprocess.DEVNULL
    )
    last = None
    try:
        while True:
            try:
                last = check()
                if last:
                    return last
            except (GLib.Error, RuntimeError) as error:
                last = error
            if typing.poll() is not None:
                raise Failure(f"{what} (last seen: {last!r})")
            time.sleep(0.05)
    finally:
        typing.kill()
        typing.wait()


def focus_in(root):
    """The accessible below `root` that has the keyboard focus, or None."""
    queue = [root]
    while queue:
        accessible = queue.pop(0)
        try:
            if accessible is not root and fresh(accessible).get_state_set().contains(Atspi.StateType.FOCUSED):
                return accessible
            queue.extend(children(accessible))
        except GLib.Error:
            continue  # went away while being read
    return None


def tab_to(root, wanted, limit=30):
    """Tab until the control named `wanted`, below `root`, has the focus."""
    before = None
    for _ in range(limit):

        def moved():
            control = focus_in(root)
            return control is not None and name(control) != before and name(control)

        before = typed_until(f"the focus to move on from {before!r} on the way to {wanted!r}", keys("Tab"), moved)
        if before == wanted:
            return
    raise Failure(f"Tab never reached {wanted!r}")


def keys(*names, pause_ms=50):
    """Taps each key named, `pause_ms` apart."""
    arguments = []
    for key in names:
        arguments += ["-s", pause_ms, "-k", key]
    return arguments


def held(modifier, *inner):
    """`inner` typed while `modifier` ("ctrl", "alt", "shift" or "logo")
    is held: its key goes down and the modifier state is set, as a real
    keyboard does; the state alone would not be a key press."""
    key = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "logo": "Super_L"}[modifier]
    return ["-P", key, "-M", modifier, *inner, "-m", modifier, "-p", key]


class WaylandProgram(Program):
    """The program under test on Qt's Wayland platform, as on_screen.Program
    starts it on X11."""

    def __init__(self, program, arguments=(), extra_ports="", env=None, settings=None):
        super().__init__(program, arguments, extra_ports, env, settings, platform="wayland")

    def window_focused(self, title, seconds=20, active=False):
        """Waits until sway has given the program's window `title` the
        keyboard focus, and returns its frame through the accessibility bus.
        With `active`, also until the program has made it active: its first
        window takes keys only from then on."""

        def has_focus():
            if not self.running():
                raise Failure(f"the program ended while '{title}' was awaited; output:\n{self.log_text()}")
            found = window(title, self.process.pid)
            if not found or not found[3]:
                return None
            frame = self.frame(title)
            if frame and active and not fresh(frame).get_state_set().contains(Atspi.StateType.ACTIVE):
                return None
            return frame

        try:
            return wait_for(f"the '{title}' window with the focus", has_focus, seconds)
        except Failure as failure:
            raise Failure(f"{failure}; the windows open: {windows()!r}") from None

    def gone(self, title, seconds=10):
        wait_for(f"the '{title}' window to close", lambda: not window(title, self.process.pid), seconds)

    def wayland_warnings(self):
        """What the program has said about Wayland (Qt's Wayland platform
        warns of what a compositor does not allow, such as a window that
        asks to be activated), line by line."""
        return [line for line in self.log_text().splitlines() if "wayland" in line.lower()]

    def end(self):
        """Ends the program; when a test is failing, first takes a picture
        of the screen (grim) where run_on_sway.py keeps it."""
        screen = os.environ.get("ORVALIS_SCREEN_AT_FAILURE")
        if screen and sys.exc_info()[0] is not None and self.running():
            subprocess.run(["grim", screen], capture_output=True)
        super().end()

    def consent_and_window(self, title="Orvalis - Configuration"):
        """Return in the consent dialog, its OK button being the default;
        the configuration window, titled `title`, through the accessibility
        bus."""
        self.window_focused("Privacy & Analytics", active=True)
        wtype(*keys("Return"))
        return self.window_focused(title)
