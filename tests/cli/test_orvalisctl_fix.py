# SPDX-License-Identifier: MIT
"""orvalisctl doctor and doctor --fix with a USB keyboard (umockdev) whose
port the user may not open: doctor says that access can be allowed at once
and how; --fix runs the real helper through a stand-in for pkexec (which
then gives the node its rights back, as udev would), and the port opens. A
refused password changes nothing and says so; where no seat session is,
--fix says why it cannot help.

Run as root, in a mount namespace of its own; orvalisctl runs as "nobody"
(root opens anything), and the pseudo-terminal behind the fake /dev/ttyACM8
is "nobody"'s, with no rights at all. umockdev 0.17 backs the node with a
link to the pseudo-terminal, and its realpath() overruns its buffer for a
link that leads out of the test bed (as Qt's canonical paths ask for); a
bind mount of the pseudo-terminal in the link's place stays inside it.

Usage: test_orvalisctl_fix.py ORVALISCTL HELPER"""

import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile

SKIP = 77
if os.getuid() != 0:
    print("SKIP: needs root, for a bind mount and a second user")
    sys.exit(SKIP)
if os.environ.get("ORVALIS_FIX_TEST_UNSHARED") != "1":
    os.environ["ORVALIS_FIX_TEST_UNSHARED"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable, *sys.argv])

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from usb_testbed import Testbed, UsbDevice  # noqa: E402

CONFIG = "Button1|ESC;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1"

PKEXEC = """#!/bin/sh
printf '%s\\n' "$@" > "$ACCESS_TEST_DIR/pkexec-arguments"
[ -z "$ACCESS_TEST_EXIT" ] || exit "$ACCESS_TEST_EXIT"
"$@" || exit $?
chmod 600 "$ACCESS_TEST_NODE"
"""
UDEVADM = """#!/bin/sh
echo "$*" >> "$ACCESS_TEST_DIR/udevadm-calls"
"""


class Failure(Exception):
    pass


def expect(what, seen, wanted):
    if seen != wanted:
        raise Failure(f"{what}: {seen!r}, not {wanted!r}")


def main():
    orvalisctl, helper = sys.argv[1], sys.argv[2]
    user = pwd.getpwnam("nobody")
    runner = ["runuser", "-u", user.pw_name, "--"]

    bed = Testbed()
    # A name no other test uses: the lock file Qt takes is named after the
    # path, in a folder that every test on this machine shares.
    keyboard = UsbDevice("ttyACM8", "1-2", "1209", "a1b2", "Taskeln", "Four-Key Pad", "ORV-0001")
    played = bed.add(keyboard, CONFIG)
    # The user reads the test bed and reaches its sockets.
    for folder, _, files in os.walk(bed.bed.get_root_dir()):
        os.chmod(folder, 0o777)
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, 0o777 if stat.S_ISSOCK(os.lstat(path).st_mode) else 0o755)
    link = os.path.join(bed.bed.get_root_dir(), "dev", "ttyACM8")
    node = os.path.realpath(link)
    os.unlink(link)
    open(link, "w").close()
    subprocess.run(["mount", "--bind", node, link], check=True)
    # The node is the user's, with no rights.
    saved = os.stat(node)
    os.chown(node, user.pw_uid, user.pw_gid)
    os.chmod(node, 0)

    work = tempfile.mkdtemp(prefix="orvalisctl-fix-")
    try:
        os.chmod(work, 0o755)
        for name, text in (("pkexec", PKEXEC), ("udevadm", UDEVADM)):
            path = os.path.join(work, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        rules = os.path.join(work, "rules")
        settings = os.path.join(work, "settings")
        for folder in (rules, settings):
            os.mkdir(folder)
            os.chown(folder, user.pw_uid, user.pw_gid)
        os.chown(work, user.pw_uid, user.pw_gid)

        env = bed.environment()
        env.update(
            XDG_CONFIG_HOME=settings,
            ORVALIS_EXTRA_PORTS="",
            XDG_SEAT="seat0",
            XDG_SESSION_ID="2",
            ORVALIS_PKEXEC=os.path.join(work, "pkexec"),
            ORVALIS_ALLOW_DEVICE_HELPER=helper,
            ORVALIS_ALLOW_DEVICE_RULES_DIR=rules,
            ORVALIS_ALLOW_DEVICE_UDEVADM=os.path.join(work, "udevadm"),
            ACCESS_TEST_DIR=work,
            ACCESS_TEST_NODE=node,
        )

        def run(*arguments, code, extra=None):
            done = subprocess.run(
                [*runner, orvalisctl, *arguments],
                env={**env, **(extra or {})},
                capture_output=True,
                text=True,
                timeout=30,
            )
            if done.returncode != code:
                raise Failure(
                    f"orvalisctl {' '.join(arguments)}: exit {done.returncode}, not {code}\n{done.stdout}{done.stderr}"
                )
            return done

        def pkexec_arguments():
            path = os.path.join(work, "pkexec-arguments")
            if not os.path.exists(path):
                return None
            with open(path) as f:
                return f.read().splitlines()

        offer = (
            "- The person at this computer can be allowed to use this keyboard (USB ID 1209:a1b2, serial number "
            "ORV-0001) at once, without logging out: choose Allow Access... in the window, or type the command "
            "below; an administrator's password is asked for.\n"
            "    orvalisctl doctor --fix /dev/ttyACM8\n"
        )
        said = run("doctor", "/dev/ttyACM8", code=3).stdout
        if not said.startswith("Why /dev/ttyACM8 will not open:\n" + offer):
            raise Failure(f"doctor does not lead with the offer:\n{said}")
        expect("what doctor ran", pkexec_arguments(), None)

        # No seat: --fix says why it cannot help, and runs nothing.
        refused = run("doctor", "--fix", "/dev/ttyACM8", code=3, extra={"XDG_SEAT": ""})
        if offer in refused.stdout or "not a session at this computer's seat" not in refused.stderr:
            raise Failure(f"--fix without a seat:\n{refused.stdout}{refused.stderr}")
        expect("what --fix without a seat ran", pkexec_arguments(), None)

        # A refused password.
        declined = run("doctor", "--fix", "/dev/ttyACM8", code=3, extra={"ACCESS_TEST_EXIT": "126"})
        if "Access was not allowed: the password was not given or not accepted. Nothing changed." not in declined.stdout:
            raise Failure(f"--fix with a refused password:\n{declined.stdout}")
        expect("rules after a refused password", os.listdir(rules), [])

        fixed = run("doctor", "--fix", "/dev/ttyACM8", code=0).stdout
        for line in (
            "Access allowed: the person at this computer may use this keyboard.",
            "/dev/ttyACM8 can be opened.",
        ):
            if line not in fixed.splitlines():
                raise Failure(f"--fix does not say {line!r}:\n{fixed}")
        expect(
            "what pkexec ran",
            pkexec_arguments(),
            [helper, "--vendor", "1209", "--product", "a1b2", "--serial", "ORV-0001"],
        )
        expect("the rules", os.listdir(rules), ["70-orvalis-1209-a1b2-ORV-0001.rules"])
        with open(os.path.join(rules, "70-orvalis-1209-a1b2-ORV-0001.rules")) as f:
            rule = f.read().splitlines()[-1]
        expect(
            "the rule",
            rule,
            'SUBSYSTEM=="tty", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="a1b2", ATTRS{serial}=="ORV-0001", '
            'TAG+="uaccess"',
        )
        with open(os.path.join(work, "udevadm-calls")) as f:
            calls = f.read().splitlines()
        # Reloaded, then the keyboard's serial port told, below its USB device.
        expect(
            "udevadm's calls",
            calls,
            [
                "control --reload",
                "trigger --settle --action=change --subsystem-match=tty "
                "--parent-match=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2",
            ],
        )
        # The keyboard itself was never written to: doctor only opens.
        expect("what the keyboard received", played.received, [])
        expect("--fix on a port that opens", run("doctor", "--fix", "/dev/ttyACM8", code=0).stdout,
               "/dev/ttyACM8 can be opened.\nNothing to fix.\n")
    finally:
        subprocess.run(["umount", link], check=False)
        os.chown(node, saved.st_uid, saved.st_gid)
        os.chmod(node, stat.S_IMODE(saved.st_mode))
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
