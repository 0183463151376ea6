#include "device/device_port.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <cerrno>

#include <poll.h>

DevicePort::DevicePort(const QString& port_name)
{
    setPortName(port_name);
    setBaudRate(QSerialPort::Baud115200);
    // Qt 6.4 reads a vanished device (read() returning 0 or EIO) as an error
    // and reports it again on every turn of the event loop. Close the port
    // once instead, and say that the device went.
    connect(this, &QSerialPort::errorOccurred, this, &DevicePort::on_error);
}

// Qt 6.4 reports a read that found nothing as ReadError (read() gave 0: the
// line was hung up) and one that failed as ResourceError, whatever errno
// said: EIO when the far end of a pseudo-terminal closed or a USB adapter was
// pulled, but also EAGAIN when the descriptor woke up with nothing to read.
// Only the descriptor itself tells a lost line from a spurious wake-up: after
// a hang-up poll() reports POLLHUP (or POLLERR) for good.
bool DevicePort::line_is_gone() const
{
    pollfd entry{int(handle()), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void DevicePort::on_error(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (close_pending_)
        return;
    close_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            close_pending_ = false;
            if (!isOpen())
                return;
            if (!line_is_gone()) {
                clearError();
                return;
            }
            close();
            Q_EMIT device_lost();
        },
        Qt::QueuedConnection);
}

void DevicePort::check(bool ok, const char* what)
{
    if (ok)
        return;
    QString message = errorString();
    if (error() == QSerialPort::NoError || message.isEmpty())
        message = QString::fromLatin1(what);
    throw DevicePortError(message.toStdString());
}

void DevicePort::discard_pending_input()
{
    check(isOpen(), "Port is not open");
    readAll();
    check(clear(QSerialPort::Input), "Could not discard pending input");
    clearError();
}

void DevicePort::write_bytes(const QByteArray& bytes)
{
    check(isOpen(), "Port is not open");
    check(write(bytes) == bytes.size(), "Could not write to the device");
    QDeadlineTimer deadline(read_timeout_ms_);
    while (bytesToWrite() > 0) {
        if (!waitForBytesWritten(int(deadline.remainingTime()))) {
            check(error() == QSerialPort::NoError || error() == QSerialPort::TimeoutError,
                "Could not write to the device");
            check(false, "Timed out writing to the device");
        }
    }
}

QByteArray DevicePort::read_line()
{
    check(isOpen(), "Port is not open");
    QDeadlineTimer deadline(read_timeout_ms_);
    while (!canReadLine() && bytesAvailable() < MAX_LINE_LENGTH) {
        if (waitForReadyRead(int(deadline.remainingTime())))
            continue;
        const QSerialPort::SerialPortError failure = error();
        if (failure != QSerialPort::NoError && failure != QSerialPort::TimeoutError)
            check(false, "Could not read from the device");
        break; // time-out: whatever has arrived is the line
    }
    clearError();
    QByteArray line = readLine(MAX_LINE_LENGTH + 1);
    if (line.size() > MAX_LINE_LENGTH) {
        line.truncate(MAX_LINE_LENGTH);
    }
    return line;
}

QString failure_text(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

DevicePortHandle make_device_port_handle(DevicePort* port)
{
    return DevicePortHandle(port, [](DevicePort* p) {
        // Released on its own thread it goes at once, even after the event
        // loop has ended; from elsewhere its thread's loop deletes it.
        if (p->thread() == QThread::currentThread())
            delete p;
        else
            p->deleteLater();
    });
}
