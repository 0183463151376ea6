# SPDX-License-Identifier: MIT
"""The real program on a virtual X display, seen and driven as a person with
a screen reader would: its widgets are found and read through the desktop's
accessibility interface (AT-SPI, which screen readers such as Orca use), and
keys and clicks are real X events sent with xdotool.

A test script that imports this runs inside run_on_xvfb.sh (the X server)
and dbus-run-session (a session bus, which starts the accessibility bus on
demand); see CMakeLists.txt beside it."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


class Failure(Exception):
    pass


def wait_for(what, check, seconds=10.0):
    """The first true value of check(), asked every 50 ms for `seconds`."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        try:
            value = check()
            if value:
                return value
            last = value
        except (gi.repository.GLib.Error, RuntimeError) as error:
            last = error
        if time.monotonic() > deadline:
            raise Failure(f"{what} (last seen: {last!r})")
        time.sleep(0.05)


def xdotool(*arguments):
    return subprocess.run(
        ["xdotool", *[str(a) for a in arguments]], check=True, capture_output=True, text=True
    ).stdout


def visible_window(title):
    """The X window titled exactly `title`, or None."""
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True
    ).stdout.split()
    return found[0] if found else None


# Reading through AT-SPI. The library keeps what it has read; a screen
# reader learns of changes from events, so every read here asks again.


def fresh(accessible):
    accessible.clear_cache()
    return accessible


def name(accessible):
    return fresh(accessible).get_name()


def description(accessible):
    return fresh(accessible).get_description()


def text(accessible):
    """What a field shows, through its text interface."""
    fresh(accessible)
    if "Text" not in accessible.get_interfaces():
        raise Failure(f"{accessible.get_name()!r} shows no text")
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def children(accessible):
    fresh(accessible)
    return [c for c in (accessible.get_child_at_index(i) for i in range(accessible.get_child_count())) if c]


def find(root, what, matches):
    """The first accessible below `root`, breadth first, for which
    matches(accessible) holds."""
    queue = list(children(root))
    while queue:
        accessible = queue.pop(0)
        try:
            if matches(accessible):
                return accessible
            queue.extend(children(accessible))
        except gi.repository.GLib.Error:
            continue  # went away while being read
    raise Failure(f"no {what} in the window")


def group(window, title):
    """A group box, by its title."""
    return find(window, f"'{title}' group", lambda a: a.get_role() == Atspi.Role.PANEL and name(a) == title)


def row_field(window, row):
    """The field that shows what the window's row `row` sends."""
    return find(window, f"Button {row} field", lambda a: name(a) == f"Button {row} action")


def row_button(window, kind, row):
    """The Key, Combo, String or Presets button (`kind`) of row `row`."""
    return find(window, f"{kind} button of row {row}", lambda a: name(a) == f"{kind} for Button {row}")


def shows(what, accessible, wanted, seconds=10):
    """Waits until the accessible's name is `wanted`; the failure says what it read."""
    seen = [None]

    def named():
        seen[0] = name(accessible)
        return seen[0] == wanted

    try:
        wait_for(f"the {what}", named, seconds)
    except Failure:
        raise Failure(f"the {what} reads {seen[0]!r}, not {wanted!r}") from None


def of_role(role):
    return lambda accessible: accessible.get_role() == role


def press(accessible):
    """The accessible's "Press" action, as a screen reader user presses a button."""
    fresh(accessible)
    if "Action" in accessible.get_interfaces():
        for index in range(Atspi.Action.get_n_actions(accessible)):
            if Atspi.Action.get_action_name(accessible, index) == "Press":
                Atspi.Action.do_action(accessible, index)
                return
    raise Failure(f"{name(accessible)!r} cannot be pressed")



def click(accessible):
    """A real mouse click in the middle of the accessible."""
    box = Atspi.Component.get_extents(fresh(accessible), Atspi.CoordType.SCREEN)
    xdotool("mousemove", "--sync", box.x + box.width // 2, box.y + box.height // 2)
    xdotool("click", "1")


# The output of every program started, shown when a test fails.
OUTPUTS = []


class Program:
    """The program under test with a clean settings store (or the one in
    `settings`, which outlives it), the accessibility bridge on, and its
    output in a log; answers its consent dialog with OK. `env` is the
    environment it starts from, this process's by default; `platform` is
    Qt's platform plugin for it."""

    def __init__(self, program, arguments=(), extra_ports="", env=None, settings=None, platform="xcb"):
        self.work = tempfile.mkdtemp(prefix="orvalis-on-screen-")
        env = dict(os.environ if env is None else env)
        env.update(
            QT_QPA_PLATFORM=platform,
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            XDG_CONFIG_HOME=settings or os.path.join(self.work, "config"),
            ORVALIS_EXTRA_PORTS=extra_ports,
        )
        self.log_path = os.path.join(self.work, "program.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([program, *arguments], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def log_text(self):
        with open(self.log_path) as log:
            return log.read()

    def running(self):
        return self.process.poll() is None

    def consent_and_window(self, title="Orvalis - Configuration"):
        """Presses OK in the consent dialog; the configuration window's frame,
        by its `title` (with the changed mark, for a window opened with a file)."""
        dialog = wait_for("the consent dialog", lambda: self.running() and visible_window("Privacy & Analytics"), 20)
        xdotool("windowfocus", "--sync", dialog, "key", "Return")
        pattern = title.replace("*", "\\*")
        window = wait_for("the configuration window", lambda: visible_window(pattern), 20)
        xdotool("windowfocus", "--sync", window)
        self.window_id = window
        return wait_for("the window through the accessibility bus", lambda: self.frame(title), 20)

    def accessible_window(self):
        return self.frame("Orvalis - Configuration")

    def frame(self, title):
        """The program's window or dialog named `title` through the
        accessibility bus, or None."""
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is None or app.get_process_id() != self.process.pid:
                continue
            for frame in children(app):
                if frame.get_name() == title:
                    return frame
        return None

    def answer_question(self, title, button):
        """Waits for the question box `title` and clicks its `button`."""
        wait_for(f"the '{title}' question", lambda: visible_window(title), 10)
        box = wait_for(f"the '{title}' question through the accessibility bus", lambda: self.frame(title), 10)
        click(find(box, f"'{button}' button", lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and name(a) == button))

    def end(self):
        if self.running():
            self.process.kill()
        self.process.wait()
        self.log.close()
        OUTPUTS.append((self.process.args[0], self.process.returncode, self.log_text()))
        shutil.rmtree(self.work, ignore_errors=True)


def run_with_program(check):
    """Runs check(program) as run() does, with the program named first on
    the command line started for it and ended after it, whatever happened."""

    def test():
        program = Program(sys.argv[1])
        try:
            check(program)
        finally:
            program.end()

    run(test)


def run(test):
    """Runs test(), prints PASS or FAIL with the reason, and exits with 0 or 1."""
    try:
        test()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        for program, exit_code, output in OUTPUTS:
            print(f"{program} (exit code {exit_code}):", file=sys.stderr)
            print("".join(f"  {line}\n" for line in output.splitlines()), end="", file=sys.stderr)
        sys.exit(1)
    print("PASS")
