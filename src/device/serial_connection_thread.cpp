#include "device/serial_connection_thread.h"

#include <exception>

SerialConnectionThread::SerialConnectionThread(const QString& port_name)
    : QThread(nullptr), port_name(port_name), home_thread_(QThread::currentThread())
{
    qRegisterMetaType<DevicePortHandle>();
}

QString connection_failure_message(const QString& port_name, QSerialPort::SerialPortError error,
                                   const QString& error_text)
{
    // Qt reports refused access and a port locked by another program alike.
    if (error == QSerialPort::PermissionError)
        return QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(port_name);
    if (error != QSerialPort::NoError)
        return QStringLiteral("Serial error: %1").arg(error_text);
    return QStringLiteral("Connection failed: %1").arg(error_text);
}

void SerialConnectionThread::run()
{
    try {
        // No parent: only a parentless object can be pushed to another thread.
        auto* port = new DevicePort(port_name);
        if (!port->open(QIODevice::ReadWrite)) {
            const QString message = connection_failure_message(port_name, port->error(), port->errorString());
            delete port;
            Q_EMIT connection_result(false, message, nullptr);
            return;
        }
        // Input left over from before the open is not a reply to anything.
        port->clear(QSerialPort::Input);
        port->clearError();
        port->moveToThread(home_thread_);
        Q_EMIT connection_result(true, QStringLiteral("Connected to %1").arg(port_name),
                                 make_device_port_handle(port));
    } catch (const std::exception& e) {
        Q_EMIT connection_result(false, QStringLiteral("Connection failed: %1").arg(QString::fromUtf8(e.what())),
                                 nullptr);
    } catch (...) {
        Q_EMIT connection_result(false, QStringLiteral("Connection failed: unknown error"), nullptr);
    }
}
