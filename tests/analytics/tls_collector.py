# SPDX-License-Identifier: MIT
"""A stand-in for the collection service over TLS, for test_tracker_host.

Usage: python3 tls_collector.py CERTIFICATE KEY PROTOCOLS [AUTHORITY]

Listens on 127.0.0.1 on a free port and prints that port on the first line.
Offers the ALPN protocols PROTOCOLS (comma-separated, in order of
preference: "h2,http/1.1" as the real service does, or "http/1.1"), and
speaks HTTP/2 (Debian's python3-h2) or HTTP/1.1 as negotiated. Every request
is printed as one line of JSON and answered with 204:

  {"alpn": ..., "server_name": ..., "method": ..., "path": ...,
   "headers": [[name, value], ...], "body": ...}

where server_name is the name the client sent with its TLS hello, and headers
are as received (over HTTP/2 with the pseudo-headers first). Ends when its
standard input closes. With AUTHORITY, the certificate of the authority that
signed CERTIFICATE goes out with it, as a service sends its chain: Wine's
certificate chain engine finds an issuer only among the certificates the
peer sent or the system's store, not among those the client adds.
"""

import json
import os
import socket
import ssl
import sys
import tempfile
import threading

import h2.config
import h2.connection
import h2.events

print_lock = threading.Lock()


def report(record):
    with print_lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def serve_h2(connection, common):
    h2_connection = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
    h2_connection.initiate_connection()
    connection.sendall(h2_connection.data_to_send())
    streams = {}
    while True:
        data = connection.recv(65536)
        if not data:
            return
        for event in h2_connection.receive_data(data):
            if isinstance(event, h2.events.RequestReceived):
                streams[event.stream_id] = {"headers": [list(h) for h in event.headers], "body": b""}
            elif isinstance(event, h2.events.DataReceived):
                streams[event.stream_id]["body"] += event.data
                h2_connection.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                stream = streams.pop(event.stream_id)
                pseudo = dict(h for h in stream["headers"] if h[0].startswith(":"))
                report(dict(common, method=pseudo.get(":method"), path=pseudo.get(":path"),
                            headers=stream["headers"], body=stream["body"].decode("utf-8", "replace")))
                h2_connection.send_headers(event.stream_id, [(":status", "204")], end_stream=True)
        connection.sendall(h2_connection.data_to_send())


def serve_http1(connection, common):
    pending = b""
    while True:
        while b"\r\n\r\n" not in pending:
            data = connection.recv(65536)
            if not data:
                return
            pending += data
        head, pending = pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, path = lines[0].split(" ")[:2]
        headers = [[part.strip() for part in line.split(":", 1)] for line in lines[1:] if ":" in line]
        length = sum(int(value) for name, value in headers if name.lower() == "content-length")
        while len(pending) < length:
            data = connection.recv(65536)
            if not data:
                return
            pending += data
        body, pending = pending[:length], pending[length:]
        report(dict(common, method=method, path=path, headers=headers, body=body.decode("utf-8", "replace")))
        connection.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")


def serve(context, raw, server_names):
    try:
        with context.wrap_socket(raw, server_side=True) as connection:
            common = {"alpn": connection.selected_alpn_protocol(), "server_name": server_names.get(id(connection))}
            if common["alpn"] == "h2":
                serve_h2(connection, common)
            else:
                serve_http1(connection, common)
    except (OSError, ssl.SSLError, ValueError):
        pass


def main():
    certificate, key, protocols = sys.argv[1:4]
    server_names = {}
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if len(sys.argv) > 4:
        with tempfile.NamedTemporaryFile("w", suffix=".pem") as chain:
            for part in (certificate, sys.argv[4]):
                with open(part) as pem:
                    chain.write(pem.read())
            chain.flush()
            context.load_cert_chain(chain.name, key)
    else:
        context.load_cert_chain(certificate, key)
    context.set_alpn_protocols(protocols.split(","))
    context.sni_callback = lambda ssl_object, name, _: server_names.__setitem__(id(ssl_object), name)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=serve, args=(context, raw, server_names), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
