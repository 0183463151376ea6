# SPDX-License-Identifier: MIT
"""An HTTP proxy that never answers, for test_program_network.sh.

Usage: python3 silent_proxy.py

Listens on 127.0.0.1 on a free port and prints that port on the first line,
then the first line of every request it receives (for HTTPS, the CONNECT line
that names the host the client wants to reach). It never answers and keeps
every connection open until it is ended.
"""

import socket
import sys
import threading


def record(connection):
    received = b""
    while b"\r\n" not in received:
        data = connection.recv(4096)
        if not data:
            return
        received += data
    sys.stdout.write(received.split(b"\r\n", 1)[0].decode("latin-1") + "\n")
    sys.stdout.flush()
    while connection.recv(4096):
        pass


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=record, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
