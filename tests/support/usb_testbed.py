# SPDX-License-Identifier: MIT
"""Fake USB serial devices for the real programs, through umockdev: a test
bed of USB devices with product, maker, VID:PID and serial number, each with
a tty node backed by a pseudo-terminal whose other end a FakeKeyboard plays.
A program sees them only when started with environment(): the preloaded
library then shows it the test bed's /sys and /dev, and hands it the plug
and unplug events sent here. umockdev 0.17 crashes when a device comes back
under the same sysfs path or /dev name, so every plug uses new ones."""

import errno
import os
import sys
import threading
import time

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

PRELOAD = "libumockdev-preload.so.0"

# umockdev sends an event only for a device that the sender itself sees in
# the test bed: the test's own process needs the preloaded library too. It
# starts again with it; the library passes everything through until a test
# bed exists.
if PRELOAD not in os.environ.get("LD_PRELOAD", "").split():
    os.environ["LD_PRELOAD"] = " ".join(p for p in (PRELOAD, os.environ.get("LD_PRELOAD", "")) if p)
    os.execv(sys.executable, [sys.executable, *sys.argv])


class UsbDevice:
    def __init__(self, tty, socket, vendor_id, product_id, maker="", product="", serial=""):
        self.tty = tty  # ttyACM0
        self.socket = socket  # its USB location, 1-2
        self.vendor_id = vendor_id
        self.product_id = product_id
        self.maker = maker
        self.product = product
        self.serial = serial

    @property
    def port(self):
        return "/dev/" + self.tty

    @property
    def usb_path(self):
        return f"/sys/devices/pci0000:00/0000:00:14.0/usb1/{self.socket}"

    @property
    def tty_path(self):
        return f"{self.usb_path}/{self.socket}:1.0/tty/{self.tty}"

    def description(self):
        usb = self.usb_path[len("/sys") :]
        usb_attributes = [f"A: idVendor={self.vendor_id}", f"A: idProduct={self.product_id}"]
        tty_properties = [f"E: ID_VENDOR_ID={self.vendor_id}", f"E: ID_MODEL_ID={self.product_id}"]
        for attribute, udev_name, value in (
            ("manufacturer", "ID_VENDOR", self.maker),
            ("product", "ID_MODEL", self.product),
            ("serial", "ID_SERIAL_SHORT", self.serial),
        ):
            if value:
                usb_attributes.append(f"A: {attribute}={value}")
                tty_properties.append(f"E: {udev_name}={value.replace(' ', '_')}")
        return "\n".join(
            [f"P: {usb}", "E: SUBSYSTEM=usb", "E: DEVTYPE=usb_device", *usb_attributes, ""]
            + [f"P: {usb}/{self.socket}:1.0", "E: SUBSYSTEM=usb", "E: DEVTYPE=usb_interface", ""]
            + [
                f"P: {usb}/{self.socket}:1.0/tty/{self.tty}",
                f"N: {self.tty}",
                "E: SUBSYSTEM=tty",
                f"E: DEVNAME=/dev/{self.tty}",
                *tty_properties,
                "",
            ]
        )


class FakeKeyboard(threading.Thread):
    """Plays the keyboard on the test's end of a tty node: answers
    GET_CONFIG with `config` and acknowledges SET_CONFIG; records every line."""

    def __init__(self, fd, config):
        super().__init__(daemon=True)
        self.fd = fd
        self.config = config
        self.received = []
        self.stopped = False
        self.start()

    def run(self):
        pending = b""
        while not self.stopped:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError as error:
                # EIO while no program has the port open: it may open it yet.
                if error.errno in (errno.EIO, errno.EAGAIN):
                    time.sleep(0.02)
                    continue
                return
            if not chunk:
                time.sleep(0.02)
                continue
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                line = line.decode(errors="replace").strip("\r")
                self.received.append(line)
                if line == "GET_CONFIG":
                    os.write(self.fd, (self.config + "\n").encode())
                elif line.startswith("SET_CONFIG "):
                    os.write(self.fd, b"OK\n")

    def stop(self):
        self.stopped = True


class Testbed:
    def __init__(self):
        self.bed = UMockdev.Testbed.new()
        self.keyboards = {}

    def environment(self, env=None):
        """`env` (or this process's) for a program that sees the test bed."""
        env = dict(os.environ if env is None else env)
        if PRELOAD not in env.get("LD_PRELOAD", "").split():
            env["LD_PRELOAD"] = " ".join(p for p in (PRELOAD, env.get("LD_PRELOAD", "")) if p)
        env["UMOCKDEV_DIR"] = self.bed.get_root_dir()
        # The sanitizer runtimes want to come first; the preloaded library does.
        env["ASAN_OPTIONS"] = ":".join(p for p in (env.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0") if p)
        return env

    def add(self, device, config="Button1|ESC;Button2|Ctrl+c;Button3|;Button4|;SCROLL_DIR=1"):
        """Adds the device with its port played by a FakeKeyboard, and sends
        the plug event."""
        if not self.bed.add_from_string(device.description()):
            raise RuntimeError(f"umockdev did not take {device.tty}")
        fd = self.bed.get_dev_fd(device.port)
        os.set_blocking(fd, False)
        keyboard = FakeKeyboard(fd, config)
        self.keyboards[device.tty] = keyboard
        self.bed.uevent(device.tty_path, "add")
        return keyboard

    def remove(self, device):
        """Sends the unplug event, then takes the device away."""
        self.bed.uevent(device.tty_path, "remove")
        self.bed.remove_device(device.tty_path)
        self.bed.remove_device(f"{device.usb_path}/{device.socket}:1.0")
        self.bed.remove_device(device.usb_path)
        self.keyboards.pop(device.tty).stop()


def serve(config):
    """A test bed with the keyboard and a USB serial adapter, kept until
    this process is ended: prints the test bed's folder, then "RX " and each
    line the keyboard receives. For pictures of the window with named ports."""
    bed = Testbed()
    keyboard = bed.add(UsbDevice("ttyACM0", "1-2", "1209", "a1b2", "Taskeln", "Four-Key Pad", "ORV-0001"), config)
    bed.add(UsbDevice("ttyUSB0", "1-4", "0403", "6001", "FTDI", "FT232R USB UART"))
    print(bed.bed.get_root_dir(), flush=True)
    shown = 0
    while True:
        while shown < len(keyboard.received):
            print("RX " + keyboard.received[shown], flush=True)
            shown += 1
        time.sleep(0.05)
        sys.stdout.flush()


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "serve":
        sys.exit("usage: usb_testbed.py serve CONFIG")
    serve(sys.argv[2])
