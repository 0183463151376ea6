# SPDX-License-Identifier: MIT
"""What the switcher's on-screen tests share: the programs they start, with
their output kept for a failure's report, the simulator's report of what
the keyboard received, and profiles with bindings in a folder of their own."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CONFIGS = {
    "Editing": "Button1|Ctrl+s;Button2|Ctrl+z;Button3|;Button4|;SCROLL_DIR=1",
    "Video": "Button1|SPACE;Button2|LEFT;Button3|RIGHT;Button4|F;SCROLL_DIR=1",
    "Calls": "Button1|Ctrl+d;Button2|;Button3|;Button4|;SCROLL_DIR=-1",
}


class Failure(Exception):
    pass


class Skip(Exception):
    """A tool the test needs cannot run here: it says so and passes."""


def wait_for(what, check, seconds=10.0):
    """The first true value of check(), asked every 50 ms for `seconds`."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        value = check()
        if value:
            return value
        last = value
        if time.monotonic() > deadline:
            raise Failure(f"{what} (last seen: {last!r})")
        time.sleep(0.05)


def program_pid(pid, name):
    """The process `pid`, or the one below it that runs `name` (one started
    through runuser and env)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    queue = [pid]
    while queue:
        candidate = queue.pop(0)
        try:
            if os.path.basename(os.readlink(f"/proc/{candidate}/exe")) == name:
                return candidate
        except OSError:
            pass
        queue.extend(children.get(candidate, []))
    return pid


class Session:
    def __init__(self, devsim, orvalisctl):
        self.work = tempfile.mkdtemp(prefix="orvalis-switcher-")
        os.chmod(self.work, 0o755)
        self.processes = []
        self.profiles = os.path.join(self.work, "profiles")
        os.mkdir(self.profiles)
        for name, line in CONFIGS.items():
            with open(os.path.join(self.profiles, name + ".orvalis"), "w") as file:
                file.write("# Orvalis configuration 1\n" + line.replace(";", "\n") + "\n")
        self.env = dict(os.environ)
        # The runtime folder holds the window's hand-over socket: one of the
        # test's own keeps an Orvalis window of another test from taking it.
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(
            ORVALIS_PROFILES_DIR=self.profiles, ORVALIS_EXTRA_PORTS="", XDG_RUNTIME_DIR=runtime, TMPDIR=self.work
        )
        self.env.setdefault("XDG_CONFIG_HOME", os.path.join(self.work, "config"))
        self.orvalisctl = orvalisctl
        self.devsim = devsim
        self.received = []
        self.port = None

    def start(self, name, arguments, env=None, user=None):
        log = open(os.path.join(self.work, name + ".log"), "w")
        command = list(arguments)
        if user:
            command = ["runuser", "-u", user, "--", "env", *[f"{k}={v}" for k, v in (env or {}).items()], *command]
            env = dict(os.environ)
        process = subprocess.Popen(command, env=env or self.env, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append((name, process, log))
        return process

    def start_keyboard(self, config_name, user=None):
        """The simulator, holding `config_name` at the start; its report of
        what it received is collected line by line."""
        self.port = os.path.join(self.work, "keyboard")
        command = [self.devsim, "--link", self.port, "--config", CONFIGS[config_name]]
        if user:
            command = ["runuser", "-u", user, "--", *command]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.processes.append(("orvalis-devsim", process, None))
        self.devsim_output = []

        def collect():
            for line in process.stdout:
                self.devsim_output.append(line.rstrip("\n"))
                if line.startswith("RX "):
                    self.received.append(line[3:].rstrip("\n"))

        threading.Thread(target=collect, daemon=True).start()
        wait_for("the simulator's link", lambda: os.path.islink(self.port), 10)

    def writes(self):
        """The configurations written to the keyboard so far, by profile name."""
        names = {line: name for name, line in CONFIGS.items()}
        return [names.get(line[len("SET_CONFIG "):], line) for line in self.received if line.startswith("SET_CONFIG ")]

    def ctl(self, *arguments):
        run = subprocess.run([self.orvalisctl, *arguments], env=self.env, capture_output=True, text=True)
        if run.returncode != 0:
            raise Failure(f"orvalisctl {' '.join(arguments)}: {run.stderr}")
        return run.stdout

    def check_idle(self, name):
        """Fails unless the program `name` started here sits in one wait for
        3 seconds, never woken (no timer, no polling): strace shows that
        wait only, when it lets go of the main thread."""
        if shutil.which("strace") is None:
            print("note: strace is not installed; the idle program's wake-ups are not counted")
            return
        pid = program_pid(next(process for started, process, _ in self.processes if started == name).pid, name)
        trace = os.path.join(self.work, "idle.strace")
        subprocess.run(["timeout", "3", "strace", "-p", str(pid), "-o", trace], capture_output=True)
        with open(trace) as text:
            calls = [line.rstrip("\n") for line in text if line.strip()]
        if not calls:
            print("note: strace could not follow the program; its wake-ups are not counted")
        elif len(calls) > 1 or not calls[0].endswith("<detached ...>"):
            raise Failure(f"the idle {name} was woken: " + "; ".join(calls[:10]))
        else:
            print(f"idle {name} (process {pid}): {calls[0]}")

    def end(self):
        for name, process, log in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if log:
                log.close()

    def report(self):
        for name, process, log in self.processes:
            print(f"{name} (exit code {process.returncode}):", file=sys.stderr)
            if log:
                with open(log.name) as text:
                    print("".join(f"  {line}" for line in text.readlines()), end="", file=sys.stderr)
            else:
                print("".join(f"  {line}\n" for line in self.devsim_output), end="", file=sys.stderr)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)


def run(test):
    """Runs test(session), prints PASS, SKIP or FAIL with the reason; only a
    failure fails."""
    session = Session(sys.argv[2], sys.argv[3])
    try:
        test(session)
    except Skip as reason:
        session.end()
        session.remove()
        print(f"SKIP: {reason}")
        return
    except Failure as failure:
        session.end()
        print(f"FAIL: {failure}", file=sys.stderr)
        session.report()
        session.remove()
        sys.exit(1)
    session.end()
    session.remove()
    print("PASS")
