#include "device/serial_connection_thread.h"

#include <exception>

SerialConnectionThread::SerialConnectionThread(const QString& port_name)
    : QThread(nullptr)
    , port_name(port_name)
    , home_thread_(QThread::currentThread())
{
    qRegisterMetaType<DevicePortHandle>();
}

void SerialConnectionThread::run()
{
    PortOpening opening = open_device_port(port_name);
    if (!opening.port) {
        Q_EMIT connection_result(false, opening.failure, nullptr);
        return;
    }
    try {
        // Only a parentless object can be pushed to another thread, and only
        // from the thread it lives in.
        opening.port->moveToThread(home_thread_);
        Q_EMIT connection_result(
            true, QStringLiteral("Connected to %1").arg(port_name), make_device_port_handle(opening.port.release()));
    } catch (const std::exception& e) {
        Q_EMIT connection_result(false, QStringLiteral("Connection failed: %1").arg(failure_text(e)), nullptr);
    }
}
