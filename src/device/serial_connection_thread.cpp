#include "device/serial_connection_thread.h"

#include "core/port_findings.h"
#include "device/port_diagnosis.h"

#include <atomic>
#include <exception>

namespace {

std::atomic<SerialConnectionThread::BeforeOpenHook> before_open_hook{nullptr};

ConnectionResult failed(ConnectionFailure failure, const QString& message)
{
    return ConnectionResult{failure, message, nullptr, {}};
}

}  // namespace

bool ConnectionResult::wants_access_advice() const
{
    return failure == ConnectionFailure::Permission
        || (failure != ConnectionFailure::None && message.contains(QStringLiteral("Permission denied")));
}

ConnectionResult connection_failure(const QString& port_name, QSerialPort::SerialPortError error,
                                    const QString& error_text)
{
    // Qt reports refused access and a port locked by another program alike.
    if (error == QSerialPort::PermissionError)
        return failed(ConnectionFailure::Permission,
                      QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(port_name));
    if (error != QSerialPort::NoError)
        return failed(ConnectionFailure::PortError, QStringLiteral("Serial error: %1").arg(error_text));
    return failed(ConnectionFailure::Other, QStringLiteral("Connection failed: %1").arg(error_text));
}

SerialConnectionThread::SerialConnectionThread(const QString& port_name)
    : QThread(nullptr), port_name(port_name), home_thread_(QThread::currentThread())
{
    qRegisterMetaType<ConnectionResult>();
}

void SerialConnectionThread::set_before_open_hook(BeforeOpenHook hook)
{
    before_open_hook = hook;
}

void SerialConnectionThread::run()
{
    try {
        if (const BeforeOpenHook hook = before_open_hook)
            hook();
        // No parent: only a parentless object can be pushed to another thread.
        auto* port = new DevicePort(port_name);
        if (!port->open(QIODevice::ReadWrite)) {
            const QString error_text = port->errorString();
            ConnectionResult result = connection_failure(port_name, port->error(), error_text);
            delete port;
            result.diagnosis = port_findings::render(port_name, port_diagnosis::diagnose(port_name, error_text));
            Q_EMIT connection_result(result);
            return;
        }
        // Input left over from before the open is not a reply to anything.
        port->clear(QSerialPort::Input);
        port->clearError();
        port->moveToThread(home_thread_);
        Q_EMIT connection_result(ConnectionResult{ConnectionFailure::None,
                                                  QStringLiteral("Connected to %1").arg(port_name),
                                                  make_device_port_handle(port), {}});
    } catch (const std::exception& e) {
        Q_EMIT connection_result(
            failed(ConnectionFailure::Other, QStringLiteral("Connection failed: %1").arg(QString::fromUtf8(e.what()))));
    } catch (...) {
        Q_EMIT connection_result(failed(ConnectionFailure::Other, QStringLiteral("Connection failed: unknown error")));
    }
}
