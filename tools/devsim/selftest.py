# SPDX-License-Identifier: MIT
"""Checks orvalis-devsim from the outside; run through selftest.sh."""

import os
import queue
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

SIM = os.path.abspath(sys.argv[1])
DEFAULT = b"Button1|;Button2|;Button3|;Button4|;SCROLL_DIR=1"
STALE = b"Button1|STALE;Button2|STALE;Button3|STALE;Button4|STALE;SCROLL_DIR=-1\n"

failures = []
running = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


class Sim:
    """One simulator process; its report lines are collected as they come."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([SIM, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        running.append(self.proc)
        self.path = self.proc.stdout.readline().decode().rstrip("\n")
        self.lines = queue.Queue()
        threading.Thread(target=self._collect, daemon=True).start()
        self.fd = None

    def _collect(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip(b"\n"))
        self.lines.put(None)

    def report(self, timeout=2.0):
        """The next report line, or None."""
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def expect_reports(self, expected, what):
        got = [self.report() for _ in expected]
        return check(got == expected, f"{what}: report {got!r}, expected {expected!r}")

    def open(self, flush=True):
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        if flush:
            tty.setraw(self.fd)  # TCSAFLUSH: drops whatever was waiting
        return self.fd

    def send(self, data):
        while data:
            select.select([], [self.fd], [], 1.0)
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                pass

    def read_until(self, stop, timeout=1.0):
        """Bytes from the port until `stop` (or the port closes, or time runs out)."""
        data = b""
        end = time.monotonic() + timeout
        while stop not in data:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            except OSError:  # EIO: the other end went away
                break
            if not chunk:
                break
            data += chunk
        return data

    def read_for(self, seconds):
        data = b""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data += os.read(self.fd, 65536)
                except (BlockingIOError, OSError):
                    break
        return data

    def request(self, data, timeout=1.0):
        self.send(data)
        return self.read_until(b"\n", timeout)

    def stop(self, sig=signal.SIGTERM):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


def run(*args):
    try:
        return subprocess.run([SIM, *args], capture_output=True, timeout=5)
    except subprocess.TimeoutExpired as e:  # run() has killed it
        return subprocess.CompletedProcess(e.cmd, None, e.stdout or b"", e.stderr or b"")


def test_command_line(tmp):
    r = run("--help")
    check(r.returncode == 0, "--help exits 0")
    for word in (b"--link", b"--config", b"--store", b"--baud", b"--delay", b"--silent",
                 b"--whitespace", b"--invalid-utf8", b"--stream", b"--stale", b"--close-mid", b"--corrupt-store",
                 b"ORVALIS_EXTRA_PORTS", b"GET_CONFIG", b"SET_CONFIG"):
        check(word in r.stdout, f"--help mentions {word.decode()}")
    for args in (["--bogus"], ["--baud", "fast"], ["--delay"], ["stray"],
                 ["--silent", "--stream"], ["--store", os.path.join(tmp, "missing-dir", "")]):
        r = run(*args)
        check(r.returncode == 2 and b"orvalis-devsim:" in r.stderr and r.stdout == b"",
              f"{args} is refused with status 2 and a message (got {r.returncode}, {r.stderr!r})")
    regular = os.path.join(tmp, "regular")
    open(regular, "w").close()
    r = run("--link", regular)
    check(r.returncode == 2 and os.path.isfile(regular) and not os.path.islink(regular),
          "--link refuses to replace a regular file")
    two_lines = os.path.join(tmp, "two-lines")
    with open(two_lines, "wb") as f:
        f.write(b"one\ntwo\n")
    check(run("--store", two_lines).returncode == 2, "a store file of two lines is refused")


def test_commands():
    sim = Sim("--baud", "0")
    check(sim.path.startswith("/dev/"), f"first line is the device path, got {sim.path!r}")
    sim.open()
    check(sim.request(b"GET_CONFIG\n") == DEFAULT + b"\n", "GET_CONFIG answers the default")
    sim.expect_reports([b"RX GET_CONFIG", b"TX " + DEFAULT], "GET_CONFIG")

    payload = b"Button1|ctrl+\xc3\xa9\\;Button2|;Button3|;Button4|;SCROLL_DIR=-1"
    check(sim.request(b"SET_CONFIG " + payload + b"\r\n") == b"OK\n", "SET_CONFIG answers OK")
    sim.expect_reports([b"RX SET_CONFIG Button1|ctrl+\\xc3\\xa9\\\\;Button2|;Button3|;Button4|;"
                        b"SCROLL_DIR=-1\\x0d", b"TX OK"], "SET_CONFIG")
    check(sim.request(b"GET_CONFIG\r\n") == payload + b"\n", "GET_CONFIG gives back the payload verbatim")
    sim.report(), sim.report()

    check(sim.request(b"get_config\n") == b"ERROR unknown command\n", "unknown command")
    sim.expect_reports([b"RX get_config", b"TX ERROR unknown command"], "unknown command")

    # Requests split over writes, two in one write, an empty line in between.
    # (Lines that arrive together are all reported before the answers go out.)
    sim.send(b"GET_")
    time.sleep(0.05)
    sim.send(b"CONFIG\n\nHELLO\n")
    got = sim.read_until(b"command\n")
    check(got == payload + b"\nERROR unknown command\n", f"split and batched requests, got {got!r}")
    reports = [sim.report() for _ in range(5)]
    check([r for r in reports if r.startswith(b"RX")] == [b"RX GET_CONFIG", b"RX ", b"RX HELLO"]
          and [r for r in reports if r.startswith(b"TX")]
          == [b"TX " + payload.replace(b"\xc3\xa9\\", b"\\xc3\\xa9\\\\"), b"TX ERROR unknown command"],
          f"split and batched requests: reports {reports!r}")

    # A line over 64 KiB is dropped whole; the next one is served.
    sim.send(b"SET_CONFIG " + b"x" * 65536 + b"\nGET_CONFIG\n")
    check(sim.read_until(b"\n") == payload + b"\n", "the request after an overlong line is answered")
    sim.expect_reports([b"DISCARDED 65547", b"RX GET_CONFIG"], "overlong line")
    sim.report()

    # Clients come and go; the pty stays.
    for _ in range(20):
        os.close(sim.fd)
        sim.open()
    check(sim.request(b"GET_CONFIG\n") == payload + b"\n", "still answers after reopening 20 times")

    # Idle means asleep.
    ticks = lambda: sum(int(x) for x in open(f"/proc/{sim.proc.pid}/stat").read().split()[13:15])
    before = ticks()
    time.sleep(1.0)
    check(ticks() - before <= 2, "idles at about 0% CPU")

    check(sim.stop(signal.SIGINT) == 0, "SIGINT ends it with status 0")


def test_pacing():
    config = b"Button1|" + b"x" * 31 + b";Button2|;Button3|;Button4|;SCROLL_DIR=1"
    assert len(config) == 79  # an 80-byte answer with its line feed
    for baud, low, high in (("115200", 7.85, 60.0), ("0", 0.0, 5.0)):
        sim = Sim("--config", config.decode(), "--baud", baud)
        sim.open()
        times = []
        for _ in range(5):
            start = time.monotonic()
            answer = sim.request(b"GET_CONFIG\n")
            times.append((time.monotonic() - start) * 1000)
            check(answer == config + b"\n", f"paced answer at {baud} baud is complete")
        # 11 request bytes + 80 answer bytes at 115200 baud: 7.9 ms.
        best = min(times)
        check(low <= best <= high, f"--baud {baud}: request to answer {best:.2f} ms, expected {low}..{high}")

        # A long request is complete only once all of it would have arrived:
        # 1152 bytes + "OK\n" take 100.3 ms at 115200 baud.
        start = time.monotonic()
        answer = sim.request(b"SET_CONFIG " + b"y" * 1141 + b"\n")
        took = (time.monotonic() - start) * 1000
        low, high = (100.0, 200.0) if baud != "0" else (0.0, 20.0)
        check(answer == b"OK\n" and low <= took <= high,
              f"--baud {baud}: long request answered after {took:.1f} ms, expected {low}..{high}")
        sim.stop()


def test_store_and_link(tmp):
    store = os.path.join(tmp, "store")
    link = os.path.join(tmp, "kb")
    os.symlink("/nonexistent", link)  # a stale link from an earlier run is replaced

    sim = Sim("--baud", "0", "--store", store, "--config", "FROM_OPTION", "--link", link)
    check(os.readlink(link) == sim.path, "--link points at the device end")
    sim.path = link
    sim.open()
    check(sim.request(b"GET_CONFIG\n") == b"FROM_OPTION\n", "--config is the initial configuration")
    check(sim.request(b"SET_CONFIG KEPT\r\n") == b"OK\n", "SET_CONFIG with a store")
    check(sim.stop() == 0, "SIGTERM ends it with status 0")
    check(not os.path.lexists(link), "the link is removed on exit")
    check(open(store, "rb").read() == b"KEPT\n", "the store file holds the configuration")
    check(sorted(os.listdir(tmp)) == ["regular", "store", "two-lines"], "no temporary files left")

    sim = Sim("--baud", "0", "--store", store, "--config", "FROM_OPTION")
    sim.open()
    check(sim.request(b"GET_CONFIG\n") == b"KEPT\n", "the store survives a restart and wins over --config")
    sim.stop()


def test_fault_answers():
    cases = (
        (["--whitespace"], b" \t \r\n", b"TX  \\x09 \\x0d"),
        (["--invalid-utf8"], b"\xff\xfe\x80\xc3\n", b"TX \\xff\\xfe\\x80\\xc3"),
    )
    for args, answer, report in cases:
        sim = Sim("--baud", "0", *args)
        sim.open()
        got = sim.request(b"SET_CONFIG changed\n")
        check(got == answer, f"{args}: answer {got!r}")
        sim.expect_reports([b"RX SET_CONFIG changed", report], str(args))
        sim.stop()

    # --silent: reports, never answers.
    sim = Sim("--baud", "0", "--silent")
    sim.open()
    sim.send(b"SET_CONFIG quiet\n")
    check(sim.read_for(0.3) == b"", "--silent sends nothing")
    check(sim.report() == b"RX SET_CONFIG quiet", "--silent still reports the request")
    sim.stop()

    # --corrupt-store: acknowledges, then answers something else than was sent.
    sim = Sim("--baud", "0", "--corrupt-store")
    sim.open()
    check(sim.request(b"SET_CONFIG Button1|ESC;SCROLL_DIR=1\n") == b"OK\n", "--corrupt-store acknowledges")
    got = sim.request(b"GET_CONFIG\n")
    check(got == b"Button1|ESC~;SCROLL_DIR=1\n", f"--corrupt-store stores a changed action, got {got!r}")
    sim.stop()

    # --delay: the answer comes no sooner than asked.
    sim = Sim("--baud", "0", "--delay", "150")
    sim.open()
    start = time.monotonic()
    answer = sim.request(b"GET_CONFIG\n")
    elapsed = time.monotonic() - start
    check(answer == DEFAULT + b"\n" and 0.15 <= elapsed < 0.6, f"--delay 150 answered after {elapsed:.3f} s")
    sim.stop()


def test_stream():
    sim = Sim("--stream")
    sim.open()
    sim.send(b"GET_CONFIG\n")
    data = sim.read_for(0.25)
    # 11520 bytes/s at 115200 baud; generous bounds for a loaded machine.
    check(1000 <= len(data) <= 3500, f"--stream at 115200 baud sent {len(data)} bytes in 0.25 s")
    check(b"\n" not in data and data.startswith(b"Button1|A;Button1|A;"), "--stream sends no line feed")
    check(sim.report() == b"RX GET_CONFIG" and sim.report() == b"STREAM begin", "--stream reports its start")
    sim.send(b"GET_CONFIG\n")
    reports = [sim.report() for _ in range(3)]
    check(reports[0] == b"RX GET_CONFIG" and reports[1].startswith(b"STREAM end ")
          and reports[2] == b"STREAM begin", f"the next request ends the stream and starts another: {reports!r}")
    sim.stop()


def test_stale():
    sim = Sim("--baud", "0", "--stale")
    check(sim.report() == b"TX " + STALE[:-1], "--stale sends a line at start")
    sim.open(flush=False)
    check(sim.read_until(b"\n", 0.5) == STALE, "the line at start waits in the port for a client")
    sim.send(b"GET_CONFIG\n")
    check(sim.read_until(b"\n") == DEFAULT + b"\n", "--stale answers normally")
    start = time.monotonic()
    late = sim.read_until(b"\n", 1.0)
    after = (time.monotonic() - start) * 1000
    check(late == STALE and 20 <= after <= 300, f"and sends the stale line {after:.1f} ms after the answer")
    sim.stop()


def test_close_mid(tmp):
    link = os.path.join(tmp, "kb-close")
    sim = Sim("--close-mid", "--link", link)
    sim.open()
    got = sim.request(b"GET_CONFIG\n")
    full = DEFAULT + b"\n"
    check(got == full[: len(full) // 2], f"--close-mid sends half the answer, got {got!r}")
    check(sim.proc.wait(timeout=3) == 0, "--close-mid exits with status 0")
    rest = [sim.report() for _ in range(4)]
    check(rest == [b"RX GET_CONFIG", b"TX " + full[: len(full) // 2], b"CLOSED", None],
          f"--close-mid reports {rest!r}")
    check(not os.path.lexists(link), "--close-mid removes the link")
    check(not os.path.exists(sim.path), "the device end is gone")
    sim.stop()


def main():
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="devsim-selftest-") as tmp:
        try:
            test_command_line(tmp)
            test_commands()
            test_pacing()
            test_store_and_link(tmp)
            test_fault_answers()
            test_stream()
            test_stale()
            test_close_mid(tmp)
        finally:
            for proc in running:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
    took = time.monotonic() - started
    if failures:
        print(f"devsim selftest: {len(failures)} failure(s) in {took:.1f} s")
        return 1
    print(f"devsim selftest: all passed in {took:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
