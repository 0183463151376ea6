#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Plays keyboards for Windows test programs running under Wine.

A Windows process cannot make a pseudo-terminal, and the simulator is a Linux
program, so the Windows build of the tests asks this broker for a keyboard
instead of starting the simulator itself. The broker listens on a local TCP
port; a test connects and sends the simulator's arguments as one JSON array
on one line. The broker starts the simulator with them, maps its
pseudo-terminal onto a free COM port of the Wine prefix and answers with that
port's name ("COM20") on a line of its own. After that it passes on the
simulator's report (its "RX ..."/"TX ..." lines) as it comes. When the
simulator ends, the broker closes its side; when the test closes the
connection, the broker ends the simulator and takes the COM port back.

    devsim_broker.py DEVSIM WINEPREFIX PORT_FILE

The TCP port is written to PORT_FILE once the broker listens.
"""

import json
import os
import socket
import subprocess
import sys
import threading

FIRST_COM = 20
LAST_COM = 99


class ComPorts:
    """COM20 to COM99, each given to one simulator at a time."""

    def __init__(self, dosdevices):
        self.dosdevices = dosdevices
        self.free = list(range(FIRST_COM, LAST_COM + 1))
        self.lock = threading.Lock()

    def map(self, pty):
        with self.lock:
            if not self.free:
                return None
            number = self.free.pop(0)
        link = os.path.join(self.dosdevices, f"com{number}")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(pty, link)
        return number

    def unmap(self, number):
        link = os.path.join(self.dosdevices, f"com{number}")
        if os.path.lexists(link):
            os.unlink(link)
        with self.lock:
            self.free.append(number)


def serve(connection, devsim, ports):
    simulator = None
    number = None
    try:
        request = connection.makefile("rb").readline()
        arguments = json.loads(request.decode("utf-8"))
        if not isinstance(arguments, list) or not all(isinstance(a, str) for a in arguments):
            return
        simulator = subprocess.Popen([devsim, *arguments], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        pty = simulator.stdout.readline().decode("utf-8").strip()
        if not pty:
            return
        number = ports.map(pty)
        if number is None:
            return
        connection.sendall(f"COM{number}\n".encode())

        def forward():
            try:
                while chunk := simulator.stdout.read1(4096):
                    connection.sendall(chunk)
                connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        forwarder = threading.Thread(target=forward, daemon=True)
        forwarder.start()
        # Anything more from the test, or its end, ends the simulator.
        while connection.recv(4096):
            pass
    except (OSError, ValueError):
        pass
    finally:
        if simulator is not None:
            if simulator.poll() is None:
                simulator.terminate()
                try:
                    simulator.wait(3)
                except subprocess.TimeoutExpired:
                    simulator.kill()
                    simulator.wait()
        if number is not None:
            ports.unmap(number)
        connection.close()


def main():
    devsim, prefix, port_file = sys.argv[1:4]
    ports = ComPorts(os.path.join(prefix, "dosdevices"))
    server = socket.create_server(("127.0.0.1", 0))
    with open(port_file + ".tmp", "w") as out:
        out.write(f"{server.getsockname()[1]}\n")
    os.rename(port_file + ".tmp", port_file)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection, devsim, ports), daemon=True).start()


if __name__ == "__main__":
    main()
