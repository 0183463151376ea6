#include "device/port_opening.h"

#include <exception>

PortOpening open_device_port(const QString& port_name)
{
    try {
        auto port = std::make_unique<DevicePort>(port_name);
        if (!port->open(QIODevice::ReadWrite))
            return PortOpening{nullptr, connection_failure_message(port_name, port->error(), port->errorString())};
        // Input left over from before the open is not a reply to anything.
        port->clear(QSerialPort::Input);
        port->clearError();
        return PortOpening{std::move(port), QString()};
    } catch (const std::exception& e) {
        return PortOpening{nullptr, QStringLiteral("Connection failed: %1").arg(failure_text(e))};
    } catch (...) {
        return PortOpening{nullptr, QStringLiteral("Connection failed: unknown error")};
    }
}

QString connection_failure_message(
    const QString& port_name, QSerialPort::SerialPortError error, const QString& error_text)
{
    // Qt reports refused access and a port locked by another program alike.
    if (error == QSerialPort::PermissionError)
        return QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(port_name);
    if (error != QSerialPort::NoError)
        return QStringLiteral("Serial error: %1").arg(error_text);
    return QStringLiteral("Connection failed: %1").arg(error_text);
}

QStringList connection_failure_advice(const QString& message)
{
    if (!message.contains(QStringLiteral("Permission denied")))
        return {};
    return {
        QString(),
        QStringLiteral("Solutions:"),
        QStringLiteral("\u2022 Close other applications using this port"),
        QStringLiteral("\u2022 Run application as Administrator"),
        QStringLiteral("\u2022 Try a different COM port"),
        QStringLiteral("\u2022 Check if device is properly connected"),
    };
}
