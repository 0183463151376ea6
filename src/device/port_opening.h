// SPDX-License-Identifier: MIT
#pragma once

// Opening the keyboard's port, and what to tell the user when that fails.
// The window (on its connection worker) and orvalisctl open ports alike.

#include "device/device_port.h"
#include "device/port_findings.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

// How an attempt to open a port ended.
enum class ConnectionFailure {
    None, // the port is open
    Permission, // access refused, or the port held by another program
    PortError, // any other failure that the serial port reports as its own
    Other, // anything else
};

// What a failed open reported: its kind, and the text that came with it,
// which is shown to the user but never decided on.
struct OpenFailure {
    PortOpenError error = PortOpenError::None;
    QString text;
};

struct ConnectionResult {
    ConnectionFailure failure = ConnectionFailure::Other;
    QString message; // the status line's text
    DevicePortHandle port; // the open port, on success only
    OpenFailure open_failure; // what the failed open reported
    QString diagnosis; // why the port would not open, when that was looked into
    QList<port_findings::Finding> findings; // the same as found, for decisions

    bool success() const { return failure == ConnectionFailure::None && port; }
    // Whether the failure comes with the advice on access rights and ports in
    // use: refused access, or any failure whose text speaks of a refused
    // permission.
    bool wants_access_advice() const;
};
Q_DECLARE_METATYPE(ConnectionResult)

// The result of a failed open, by what the port reported.
ConnectionResult connection_failure(const QString& port_name, PortOpenError error, const QString& error_text);

// The lines of that advice, which follow the message after an empty line.
QStringList access_advice();

// Opens `port_name` on the calling thread, at 115200 baud with a 1-second
// read time-out and the input left over from before discarded; the port
// belongs to the calling thread. Every failure becomes a result.
ConnectionResult open_device_port(const QString& port_name);
