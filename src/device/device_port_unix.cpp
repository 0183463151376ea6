// SPDX-License-Identifier: MIT
#include "device/device_port.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSerialPort>

#include <cerrno>

#include <poll.h>

struct DevicePort::Backend {
    explicit Backend(DevicePort* owner)
        : port(new QSerialPort(owner))
        , owner(owner)
    {
    }

    void check(bool ok, const char* what) const
    {
        if (ok)
            return;
        QString message = port->errorString();
        if (port->error() == QSerialPort::NoError || message.isEmpty())
            message = QString::fromLatin1(what);
        throw DevicePortError(message.toStdString());
    }

    // Qt 6.4 reports a read that found nothing as ReadError (read() gave 0:
    // the line was hung up) and one that failed as ResourceError, whatever
    // errno said: EIO when the far end of a pseudo-terminal closed or a USB
    // adapter was pulled, but also EAGAIN when the descriptor woke up with
    // nothing to read. Only the descriptor itself tells a lost line from a
    // spurious wake-up: after a hang-up poll() reports POLLHUP (or POLLERR)
    // for good.
    bool line_is_gone() const
    {
        pollfd entry{int(port->handle()), POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready < 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    // Qt 6.4 reads a vanished device (read() returning 0 or EIO) as an error
    // and reports it again on every turn of the event loop. Close the port
    // once instead, and say that the device went.
    void on_error(QSerialPort::SerialPortError error)
    {
        if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
            return;
        if (close_pending)
            return;
        close_pending = true;
        QMetaObject::invokeMethod(
            owner,
            [this] {
                close_pending = false;
                if (!port->isOpen())
                    return;
                if (!line_is_gone()) {
                    port->clearError();
                    return;
                }
                port->close();
                Q_EMIT owner->device_lost();
            },
            Qt::QueuedConnection);
    }

    QSerialPort* const port; // a child of the owner, so it moves threads with it
    DevicePort* const owner;
    bool close_pending = false;
};

DevicePort::DevicePort(const QString& port_name)
    : backend_(std::make_unique<Backend>(this))
    , port_name_(port_name)
{
    backend_->port->setPortName(port_name);
    backend_->port->setBaudRate(QSerialPort::Baud115200);
    connect(backend_->port, &QSerialPort::errorOccurred, this,
        [backend = backend_.get()](QSerialPort::SerialPortError error) { backend->on_error(error); });
}

DevicePort::~DevicePort()
{
    // Closed and gone before the backend it reports to.
    delete backend_->port;
}

bool DevicePort::open()
{
    QSerialPort& port = *backend_->port;
    if (!port.open(QIODevice::ReadWrite)) {
        switch (port.error()) {
        case QSerialPort::PermissionError:
            open_error_ = PortOpenError::Refused;
            break;
        case QSerialPort::DeviceNotFoundError:
            open_error_ = PortOpenError::Missing;
            break;
        case QSerialPort::NoError:
            open_error_ = PortOpenError::Unknown;
            break;
        default:
            open_error_ = PortOpenError::Failed;
            break;
        }
        open_error_text_ = port.errorString();
        return false;
    }
    // Input left over from before the open is not a reply to anything.
    port.clear(QSerialPort::Input);
    port.clearError();
    open_error_ = PortOpenError::None;
    open_error_text_.clear();
    return true;
}

bool DevicePort::is_open() const
{
    return backend_->port->isOpen();
}

void DevicePort::close()
{
    backend_->port->close();
}

qintptr DevicePort::native_handle() const
{
    return qintptr(backend_->port->handle());
}

void DevicePort::discard_pending_input()
{
    QSerialPort& port = *backend_->port;
    backend_->check(port.isOpen(), "Port is not open");
    port.readAll();
    backend_->check(port.clear(QSerialPort::Input), "Could not discard pending input");
    port.clearError();
}

void DevicePort::write_bytes(const QByteArray& bytes)
{
    QSerialPort& port = *backend_->port;
    backend_->check(port.isOpen(), "Port is not open");
    backend_->check(port.write(bytes) == bytes.size(), "Could not write to the device");
    QDeadlineTimer deadline(read_timeout_ms_);
    while (port.bytesToWrite() > 0) {
        if (!port.waitForBytesWritten(int(deadline.remainingTime()))) {
            backend_->check(port.error() == QSerialPort::NoError || port.error() == QSerialPort::TimeoutError,
                "Could not write to the device");
            backend_->check(false, "Timed out writing to the device");
        }
    }
}

bool DevicePort::line_is_buffered() const
{
    return backend_->port->canReadLine();
}

qsizetype DevicePort::buffered_bytes() const
{
    return qsizetype(backend_->port->bytesAvailable());
}

bool DevicePort::wait_for_input(QDeadlineTimer deadline)
{
    QSerialPort& port = *backend_->port;
    if (port.waitForReadyRead(int(deadline.remainingTime())))
        return true;
    const QSerialPort::SerialPortError failure = port.error();
    if (failure != QSerialPort::NoError && failure != QSerialPort::TimeoutError)
        backend_->check(false, "Could not read from the device");
    port.clearError();
    return false;
}

QByteArray DevicePort::take_buffered_line(qsizetype limit)
{
    // QIODevice::readLine(n) gives at most n - 1 bytes, keeping room for a
    // C string's terminator.
    return backend_->port->readLine(limit + 1);
}
