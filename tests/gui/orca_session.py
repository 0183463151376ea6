# SPDX-License-Identifier: MIT
"""A real screen reader on the virtual display: Orca with a window manager,
the accessibility bus and speech through a sound device that plays nothing.
What Orca says is read back from its speech log, whose "SPEECH OUTPUT" lines
are what a person hears, in order.

Runs inside run_on_xvfb.sh (the X server) and dbus-run-session (a session bus
of its own), so that nothing here meets another test's desktop."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from on_screen import Failure

# speech-dispatcher waits for a sound device forever inside Orca's first
# call when the machine has none; ALSA's null device takes the sound instead.
SPEECHD_CONF = """AudioOutputMethod "alsa"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
"""
ASOUNDRC = "pcm.!default { type null }\n"

# Orca's own launcher refuses to start beside another Orca of the same user,
# and with --replace kills every other one: a test running beside this one
# would lose its screen reader. This runs the same launcher with that check
# left out (each Orca here has a display and buses of its own), and without
# its check for a hang. What Orca
# speaks goes to its speech log, the lines its debug file has as "SPEECH
# OUTPUT", written as they are spoken; the whole debug file slows Orca down
# to more than a second an event on a busy machine, so it is written only
# when ORVALIS_ORCA_DEBUG names a file.
LAUNCHER = """
import logging, os, sys
launcher = {"__name__": "orca_launcher"}
exec(compile(open("/usr/bin/orca").read(), "/usr/bin/orca", "exec"), launcher)
launcher["otherOrcas"] = lambda: []
# Orca gives up on itself when a step of its start, such as starting the
# speech server, takes ten seconds, as it can on a busy machine.
from orca import settings
settings.timeoutTime = 0
launcher["open"] = lambda path, mode="r": open(path, mode, buffering=1)
speech_log = logging.FileHandler(os.environ["ORCA_SPEECH_LOG"])
speech_log.setFormatter(logging.Formatter("%(message)s"))
logging.getLogger("speech").addHandler(speech_log)
sys.argv[0] = "orca"
if os.environ.get("ORVALIS_ORCA_DEBUG"):
    sys.argv += ["--debug-file", os.environ["ORVALIS_ORCA_DEBUG"]]
sys.exit(launcher["main"]())
"""

# Each spoken line starts a record; a line of several lines goes on in the
# lines after it. The voice it was spoken in may follow it.
RECORD = re.compile(r"^(?=SPEECH OUTPUT: ')", re.MULTILINE)
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\{.*\}|None)?$", re.DOTALL)


class ScreenReader:
    """Orca, started once the window manager and the accessibility bus are
    up, and what it has said so far."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="orvalis-orca-")
        self.speech_path = os.path.join(self.home, "orca-speech.log")
        self.processes = []
        self.env = self._environment()
        self.read_from = 0  # the first spoken line not yet waited for
        try:
            self._start()
        except BaseException:
            self.end()
            raise

    def _environment(self):
        config = os.path.join(self.home, "config")
        runtime = os.path.join(self.home, "run")
        os.makedirs(os.path.join(config, "speech-dispatcher"))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as conf:
            conf.write(SPEECHD_CONF)
        with open(os.path.join(self.home, ".asoundrc"), "w") as asoundrc:
            asoundrc.write(ASOUNDRC)
        env = dict(os.environ)
        env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=config,
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_RUNTIME_DIR=runtime,
            ORCA_SPEECH_LOG=self.speech_path,
        )
        return env

    def _spawn(self, what, arguments, log_name):
        log = open(os.path.join(self.home, log_name), "w")
        process = subprocess.Popen(
            arguments, env=self.env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True
        )
        log.close()
        self.processes.append((what, process, os.path.join(self.home, log_name)))
        return process

    def _start(self):
        self._spawn("accessibility bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi.log")
        self._spawn("window manager", ["openbox", "--sm-disable"], "openbox.log")
        self._wait("the window manager", self._window_manager_running, 20)
        self._spawn(
            "Orca",
            [
                sys.executable,
                "-c",
                LAUNCHER,
                "-d", "braille",
                "-d", "braille-monitor",
            ],
            "orca.log",
        )
        # Orca greets once its speech works; the program comes after that.
        self.wait_for_speech("Orca to start", lambda line: line == "Screen reader on.", 90)

    def _window_manager_running(self):
        found = subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True
        ).stdout
        return "window id" in found

    def _wait(self, what, check, seconds):
        deadline = time.monotonic() + seconds
        while not check():
            self._check_alive()
            if time.monotonic() > deadline:
                raise Failure(f"{what} did not start in {seconds} s{self._logs()}")
            time.sleep(0.1)

    def _check_alive(self):
        for what, process, _ in self.processes:
            if process.poll() is not None:
                raise Failure(f"{what} ended with exit code {process.returncode}{self._logs()}")

    def _logs(self):
        parts = []
        for what, _, path in self.processes:
            try:
                with open(path, errors="replace") as log:
                    text = log.read().strip()
            except OSError:
                continue
            if text:
                parts.append(f"\n{what}:\n" + "".join(f"  {line}\n" for line in text.splitlines()[-20:]))
        return "".join(parts)

    def spoken(self):
        """Every line Orca has spoken, oldest first."""
        try:
            with open(self.speech_path, errors="replace") as log:
                text = log.read()
        except FileNotFoundError:
            return []
        lines = []
        for record in RECORD.split(text):
            match = SPOKEN.fullmatch(record.rstrip("\n"))
            if match:
                lines.append(match.group(1))
        return lines

    def wait_for_speech(self, what, matches, seconds=15):
        """Waits until Orca says a line, not yet waited for, for which
        matches(line) holds, and returns it. Lines before it count as heard."""
        deadline = time.monotonic() + seconds
        while True:
            lines = self.spoken()
            for index in range(self.read_from, len(lines)):
                if matches(lines[index]):
                    self.read_from = index + 1
                    return lines[index]
            if time.monotonic() > deadline:
                heard = lines[self.read_from :] or ["(nothing)"]
                raise Failure(
                    f"Orca did not say {what} within {seconds} s; it said:\n"
                    + "".join(f"  {line!r}\n" for line in heard)
                )
            self._check_alive()
            time.sleep(0.1)

    def since(self, mark):
        """The lines spoken since spoken() had `mark` lines."""
        return self.spoken()[mark:]

    def end(self):
        for _, process, _ in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        pid_file = os.path.join(self.env["XDG_RUNTIME_DIR"], "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(pid_file) as pid:
                os.kill(int(pid.read().strip()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        shutil.rmtree(self.home, ignore_errors=True)
