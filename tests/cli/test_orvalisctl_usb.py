# SPDX-License-Identifier: MIT
"""orvalisctl with USB serial devices as the system reports them (umockdev):
what `ports` says of each, in lines and as JSON; a read remembers the
keyboard, and `get` finds it without --port under the name it comes back
with; `export` writes the button names this computer keeps for it, and
`import` sends none; and nothing is opened on a port that is neither named
nor the keyboard.

Usage: test_orvalisctl_usb.py ORVALISCTL"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from usb_testbed import Testbed, UsbDevice  # noqa: E402

CONFIG = "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi;Button4|;SCROLL_DIR=-1"
CONFIG_FILE = "# Orvalis configuration 1\nButton1|ESC\nButton2|Ctrl+c\nButton3|STR:Hi\nButton4|\nSCROLL_DIR=-1\n"


class Failure(Exception):
    pass


def expect(what, seen, wanted):
    if seen != wanted:
        raise Failure(f"{what}: {seen!r}, not {wanted!r}")


def main():
    orvalisctl = sys.argv[1]
    bed = Testbed()
    settings = tempfile.mkdtemp(prefix="orvalisctl-usb-")
    env = bed.environment()
    env.update(XDG_CONFIG_HOME=settings, ORVALIS_EXTRA_PORTS="")

    def run(*arguments, code=0):
        done = subprocess.run([orvalisctl, *arguments], env=env, capture_output=True, text=True, timeout=30)
        if done.returncode != code:
            raise Failure(f"orvalisctl {' '.join(arguments)}: exit {done.returncode}, not {code}\n{done.stderr}")
        return done

    keyboard = UsbDevice("ttyACM0", "1-2", "1209", "a1b2", "Taskeln", "Four-Key Pad", "ORV-0001")
    adapter = UsbDevice("ttyUSB0", "1-4", "0403", "6001", "FTDI", "FT232R USB UART")
    bare = UsbDevice("ttyACM9", "1-5", "16c0", "0483")
    played = bed.add(keyboard, CONFIG)
    adapter_end = bed.add(adapter)
    bed.add(bare)

    # Sorted by name, so the order does not depend on the system's.
    lines = sorted(run("ports").stdout.splitlines())
    expect(
        "ports",
        lines,
        [
            "/dev/ttyACM0\tFour-Key Pad\tTaskeln\t1209:a1b2\tORV-0001",
            "/dev/ttyACM9\t\t\t16c0:0483",
            "/dev/ttyUSB0\tFT232R USB UART\tFTDI\t0403:6001",
        ],
    )
    # Three ports and no keyboard remembered yet: the user must choose.
    run("get", code=2)
    expect("get --port", run("get", "--port", "/dev/ttyACM0").stdout, CONFIG_FILE)
    expect("what the keyboard received", played.received, ["GET_CONFIG"])

    listed = {port["name"]: port for port in json.loads(run("ports", "--json").stdout)}
    expect(
        "the keyboard as JSON",
        listed["/dev/ttyACM0"],
        {
            "name": "/dev/ttyACM0",
            "product": "Four-Key Pad",
            "maker": "Taskeln",
            "vendor_id": "1209",
            "product_id": "a1b2",
            "serial_number": "ORV-0001",
            "remembered_keyboard": True,
        },
    )
    expect("the nameless one as JSON", listed["/dev/ttyACM9"]["product"], None)
    expect("the adapter is not the keyboard", listed["/dev/ttyUSB0"]["remembered_keyboard"], False)

    # Unplugged, and back in another socket under another name.
    bed.remove(keyboard)
    moved = UsbDevice("ttyACM1", "1-3", "1209", "a1b2", "Taskeln", "Four-Key Pad", "ORV-0001")
    played = bed.add(moved, CONFIG)
    expect("get without --port", run("get").stdout, CONFIG_FILE)
    expect("what the keyboard received under its new name", played.received, ["GET_CONFIG"])

    # The names the window keeps for this keyboard (as it stores them) go
    # into the exported file, which is then version 2; importing a file with
    # names sends the keyboard only its configuration.
    with open(os.path.join(settings, "Taskeln", "Orvalis.conf"), "a", encoding="utf-8") as store:
        store.write("\n[button_names]\n1\\keyboard=1209:a1b2 serial ORV-0001\n1\\name1=Mute\n"
                    "1\\name4=Grüße\nsize=1\n")
    exported = os.path.join(settings, "exported.orvalis")
    run("export", exported)
    with open(exported, encoding="utf-8") as written:
        expect(
            "the exported file",
            written.read(),
            CONFIG_FILE.replace("configuration 1", "configuration 2") + "Name1|Mute\nName4|Grüße\n",
        )
    with open(exported, "a", encoding="utf-8") as edited:
        edited.write("Name2|Copy; or not\n")
    expect("diff of a file with names", run("diff", exported).stdout, "")
    run("import", exported)
    expect(
        "what import sent",
        played.received[-1],
        "SET_CONFIG Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi;Button4|;SCROLL_DIR=-1",
    )

    # No probing: the ports that are not the keyboard were never opened.
    time.sleep(0.2)
    expect("what the adapter received", adapter_end.received, [])
    print("PASS")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
