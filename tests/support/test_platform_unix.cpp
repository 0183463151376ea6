// SPDX-License-Identifier: MIT
#include "support/test_platform.h"

#include "device/device_port.h"

#include <QSerialPort>

namespace test_support {

QString missing_port()
{
    return QStringLiteral("/nonexistent/ttyORVALIS");
}

QString missing_port_message()
{
    return QStringLiteral("Serial error: No such file or directory");
}

bool open_ports_are_exclusive()
{
    return true;
}

bool hang_up_is_reported()
{
    return true;
}

bool ports_can_be_shared()
{
    return true;
}

bool tls_negotiates_alpn()
{
    return true;
}

int configured_baud_rate(const DevicePort& port)
{
    const QSerialPort* const serial = port.findChild<QSerialPort*>();
    return serial ? int(serial->baudRate()) : 0;
}

} // namespace test_support
