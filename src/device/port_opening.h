#pragma once

// Opening the keyboard's port, and what to tell the user when that fails.
// The window (on its connection worker) and orvalisctl open ports alike.

#include "device/device_port.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <memory>

struct PortOpening {
    // Open at 115200 baud with a 1-second read time-out, input discarded;
    // null when the open failed.
    std::unique_ptr<DevicePort> port;
    // Why the open failed, when it did.
    QString failure;
};

// Opens `port_name` on the calling thread; every failure becomes a message.
PortOpening open_device_port(const QString& port_name);

// The message for a failed open, by what Qt Serial Port reported.
QString connection_failure_message(
    const QString& port_name, QSerialPort::SerialPortError error, const QString& error_text);

// The lines of advice that follow a failure message that mentions
// "Permission denied" (starting with an empty line), or none.
QStringList connection_failure_advice(const QString& message);
