// SPDX-License-Identifier: MIT
#include "device/port_opening.h"

#include <exception>

namespace {

// Turns one attempt to open a port into a ConnectionResult, so that a failure reaches the caller
// as a value with its status text ready. open_device_port makes and opens the port; when the open
// fails, connection_failure picks the category from the error kind, while an exception becomes
// Other directly. Both paths fill in their failures through failed, which leaves the port handle
// null.
ConnectionResult failed(ConnectionFailure failure, const QString& message)
{
    return ConnectionResult{failure, message, nullptr, {}, {}, {}};
}

} // namespace

bool ConnectionResult::wants_access_advice() const
{
    // The text test adds failures of another category: a PortError whose message reads "Serial
    // error: Permission denied" gets the advice too. The match is case-sensitive.
    return failure == ConnectionFailure::Permission
        || (failure != ConnectionFailure::None && message.contains(QStringLiteral("Permission denied")));
}

ConnectionResult connection_failure(const QString& port_name, PortOpenError error, const QString& error_text)
{
    // Refused access and a port locked by another program look alike.
    ConnectionResult result;
    if (error == PortOpenError::Refused)
        result = failed(ConnectionFailure::Permission,
            QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(port_name));
    else if (error != PortOpenError::Unknown && error != PortOpenError::None)
        result = failed(ConnectionFailure::PortError, QStringLiteral("Serial error: %1").arg(error_text));
    else
        result = failed(ConnectionFailure::Other, QStringLiteral("Connection failed: %1").arg(error_text));
    // Set after the branches, since failed leaves it at its defaults. The Refused message drops
    // error_text, so this is where that text survives.
    result.open_failure = OpenFailure{error, error_text};
    return result;
}

QStringList access_advice()
{
    return {
        QStringLiteral("Solutions:"),
        QStringLiteral("\u2022 Close other applications using this port"),
        QStringLiteral("\u2022 Run application as Administrator"),
        QStringLiteral("\u2022 Try a different COM port"),
        QStringLiteral("\u2022 Check if device is properly connected"),
    };
}

ConnectionResult open_device_port(const QString& port_name)
{
    try {
        // No parent: only a parentless object can be pushed to another thread.
        DevicePortHandle port = make_device_port_handle(new DevicePort(port_name));
        if (!port->open())
            return connection_failure(port_name, port->open_error(), port->open_error_text());
        return ConnectionResult{
            ConnectionFailure::None, QStringLiteral("Connected to %1").arg(port_name), std::move(port), {}, {}, {}};
    } catch (const std::exception& e) {
        // No open error was reported here, so open_failure keeps its default None.
        return failed(ConnectionFailure::Other, QStringLiteral("Connection failed: %1").arg(failure_text(e)));
    } catch (...) {
        return failed(ConnectionFailure::Other, QStringLiteral("Connection failed: unknown error"));
    }
}
