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
// False where the system's TLS does not negotiate the application protocol
// (ALPN), as Wine's Schannel: the client then speaks HTTP/1.1 only.
bool tls_negotiates_alpn();
// The line settings of an open port, as the system itself reports them:
// speed, data bits, parity and stop bits, as in "115200 8N1".
QString line_settings(const DevicePort& port);

// False where the system does not show which process holds a port, as
// under Wine, whose handle table does not lead to the port's device.
bool port_holders_are_shown();
// The CPU time this process has used so far, user and system together.
qint64 cpu_time_ms();

} // namespace test_support
