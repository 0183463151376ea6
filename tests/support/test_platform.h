// SPDX-License-Identifier: MIT
#pragma once

// What the tests expect of the system they run on, one file per
// platform: test_platform_unix.cpp, test_platform_win.cpp.

#include <QString>

class DevicePort;

namespace test_support {

// A port name that names no port on this system.
QString missing_port();
// The status line's text after opening missing_port() fails, or an empty
// string where the system words the reason in its own language (Windows):
// then only the "Serial error: " start is the program's.
QString missing_port_message();
// False where a second open of a port that is already open is not refused,
// as under Wine, which does not share out COM ports exclusively.
bool open_ports_are_exclusive();
// False where a line whose far end has closed is not reported to the reader,
// who sees a silent device instead, as under Wine with a pseudo-terminal.
bool hang_up_is_reported();
// Whether a second program can have a port open beside Orvalis (a plain
// open without exclusive use), as on Linux; Windows never lets it.
bool ports_can_be_shared();
// False where the system's TLS does not negotiate the application protocol
// (ALPN), as Wine's Schannel: the client then speaks HTTP/1.1 only.
bool tls_negotiates_alpn();
// The line speed the port was set to, as the system reports it, or -1 where
// this build cannot ask (Windows: the simulator checks the speed itself
// unless it was started with --baud 0).
int configured_baud_rate(const DevicePort& port);

} // namespace test_support
