# SPDX-License-Identifier: MIT
"""Runs an on-screen test on a Wayland desktop of its own: sway's headless
back end, drawn in memory, with the program on Qt's Wayland platform and keys
typed through the virtual-keyboard protocol (wtype).

sway refuses to run as root, and tests run as root in CI. So, as root, the
test's desktop belongs to a user of its own (made here when missing): sway,
the D-Bus session, the test script and everything it starts run as that user.
The build tree may lie where that user can read nothing (under /root, or
deep in a private clone), so the programs named and the test scripts beside
this one are copied into a folder of the run that the user can read, and so
are the sanitizers' suppression files. The simulator then runs as the same
user, so the pseudo-terminal it opens is that user's too.

Where sway is missing or does not start, the test says so and exits with
SKIP (77), which CTest reports as skipped; every other test still runs.
A test that fails leaves a picture of the screen as it failed (taken with
grim) in the folder it was run from, as TEST-failure.png.

Usage: run_on_sway.py TEST_SCRIPT PROGRAM... (the script is given the copied
programs, in the same order, as its arguments)"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Debian's own Python, which has the accessibility bus's bindings, and which
# the desktop's user can run.
PYTHON = "/usr/bin/python3"
USER = "orvalis-desktop"
TOOLS = ("sway", "swaymsg", "wtype", "dbus-run-session")
SWAY_CONFIG = """output HEADLESS-1 resolution 1280x900
xwayland disable
"""
# Passed on from the test's environment as they are; every other variable
# is left behind with the account that started the test.
PASSED_ON = re.compile(r"^(ORVALIS_|GOOGLE_ANALYTICS_|QT_|LANG$|LC_)")
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS")


def skip(reason):
    print(f"SKIP: {reason}, so this test of the Wayland desktop does not run", file=sys.stderr)
    sys.exit(SKIP)


def desktop_user():
    """The account the desktop runs as: this one, unless it is root."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid())
    useradd = shutil.which("useradd", path=f"{os.environ.get('PATH', '')}:/usr/sbin:/sbin")
    # Tests running side by side may make it at the same moment; useradd
    # refuses while another holds the account files, so ask again.
    for _ in range(50 if useradd else 0):
        try:
            return pwd.getpwnam(USER)
        except KeyError:
            pass
        subprocess.run(
            [useradd, "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
             "--shell", "/usr/sbin/nologin", USER],
            capture_output=True,
        )
        time.sleep(0.1)
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        skip(f"the user {USER} could not be made, and sway does not run as root")


def reachable_temp():
    """A folder for temporary files that every user can reach: the usual
    one, unless it lies inside a private folder (TMPDIR under /root)."""
    folder = os.path.realpath(tempfile.gettempdir())
    path = folder
    while True:
        if not os.stat(path).st_mode & 0o001:
            return "/tmp"
        if path == "/":
            return folder
        path = os.path.dirname(path)


def private_folder(path, user):
    os.mkdir(path, 0o700)
    os.chown(path, user.pw_uid, user.pw_gid)
    return path


def copy_readable(source, folder):
    """A copy of `source` in `folder` that every user can read (and run,
    when it is a program)."""
    target = os.path.join(folder, os.path.basename(source))
    shutil.copyfile(source, target)
    os.chmod(target, 0o755 if os.access(source, os.X_OK) else 0o644)
    return target


def copy_programs(programs, folder):
    """The programs, and the modules they load from beside themselves."""
    os.mkdir(folder, 0o755)
    copies = []
    for program in programs:
        copies.append(copy_readable(program, folder))
        beside = os.path.dirname(os.path.abspath(program))
        for name in os.listdir(beside):
            if name.endswith(".so") and not os.path.exists(os.path.join(folder, name)):
                copy_readable(os.path.join(beside, name), folder)
    return copies


def environment(work, user):
    env = {name: value for name, value in os.environ.items() if PASSED_ON.match(name)}
    env.update(
        PATH="/usr/local/bin:/usr/bin:/bin",
        HOME=os.path.join(work, "home"),
        USER=user.pw_name,
        LOGNAME=user.pw_name,
        TMPDIR=os.path.join(work, "tmp"),
        XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
        XDG_CONFIG_HOME=os.path.join(work, "home", "config"),
        QT_QPA_PLATFORM="wayland",
        WLR_BACKENDS="headless",
        WLR_LIBINPUT_NO_DEVICES="1",
        WLR_RENDERER="pixman",
    )
    env.setdefault("LANG", "C.UTF-8")
    # A suppression file named in a sanitizer's options is read by the
    # program at its start, as the desktop's user.
    for variable in SANITIZER_OPTIONS:
        if variable not in os.environ:
            continue
        options = []
        for option in os.environ[variable].split(":"):
            key, _, value = option.partition("=")
            if key == "suppressions" and value:
                value = copy_readable(value, os.path.join(work, "bin"))
                option = f"{key}={value}"
            options.append(option)
        env[variable] = ":".join(options)
    return env


class Sway:
    """sway, started as `user` on the headless back end, and its two
    sockets, found in the runtime folder once it takes requests."""

    def __init__(self, work, user, env):
        self.log_path = os.path.join(work, "sway.log")
        config = os.path.join(work, "sway.conf")
        with open(config, "w") as out:
            out.write(SWAY_CONFIG)
        os.chmod(config, 0o644)
        self.env = env
        self.user = user
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(
                ["sway", "-c", config], env=env, cwd=work, stdout=log, stderr=subprocess.STDOUT,
                **as_user(user),
            )

    def wait_until_up(self, seconds=20):
        """The environment that reaches it, or None when it did not come up."""
        runtime = self.env["XDG_RUNTIME_DIR"]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            names = os.listdir(runtime)
            displays = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            sockets = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            if displays and sockets:
                env = dict(self.env, WAYLAND_DISPLAY=displays[0], SWAYSOCK=os.path.join(runtime, sockets[0]))
                asked = subprocess.run(
                    ["swaymsg", "-t", "get_outputs"], env=env, capture_output=True, **as_user(self.user)
                )
                if asked.returncode == 0:
                    return env
            time.sleep(0.1)
        return None

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def as_user(user):
    if os.geteuid() != 0:
        return {}
    return {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    script, programs = sys.argv[1], sys.argv[2:]
    for tool in TOOLS:
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    user = desktop_user()
    work = tempfile.mkdtemp(prefix="orvalis-sway-", dir=reachable_temp())
    sway = None
    try:
        os.chmod(work, 0o755)
        for folder in ("home", "tmp", "runtime", "screen"):
            private_folder(os.path.join(work, folder), user)
        copies = copy_programs(programs, os.path.join(work, "bin"))
        scripts = os.path.join(work, "tests")
        os.mkdir(scripts, 0o755)
        here = os.path.dirname(os.path.abspath(__file__))
        for name in os.listdir(here):
            if name.endswith(".py"):
                copy_readable(os.path.join(here, name), scripts)
        env = environment(work, user)
        screen = os.path.join(work, "screen", "screen.png")
        env["ORVALIS_SCREEN_AT_FAILURE"] = screen

        sway = Sway(work, user, env)
        env = sway.wait_until_up()
        if env is None:
            print(sway.log(), file=sys.stderr)
            skip("sway did not start (its log is above)")
        test = [os.path.join(scripts, os.path.basename(script)), *copies]
        code = subprocess.run(
            ["dbus-run-session", "--", PYTHON, *test], env=env, cwd=os.path.join(work, "home"),
            **as_user(user),
        ).returncode
        if code != 0 and os.path.exists(screen):
            kept = os.path.abspath(os.path.splitext(os.path.basename(script))[0] + "-failure.png")
            shutil.copyfile(screen, kept)
            print(f"The screen as the test failed: {kept}", file=sys.stderr)
        return code
    finally:
        if sway:
            sway.end()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
