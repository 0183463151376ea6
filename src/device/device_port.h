#pragma once

// One open serial port to the keyboard, with the few operations that the
// configuration exchange needs: discard pending input, a read time-out, write
// bytes and read one line against a whole-line deadline.

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <memory>
#include <stdexcept>

class DevicePort : public QSerialPort {
    Q_OBJECT

public:
    // A reply longer than this is cut; the rest of that line is dropped.
    static constexpr qsizetype MAX_LINE_LENGTH = 64 * 1024;

    explicit DevicePort(const QString& port_name);

    // Read time-out in milliseconds; it bounds one whole read_line call.
    int read_timeout_ms() const { return read_timeout_ms_; }
    void set_read_timeout(int milliseconds) { read_timeout_ms_ = milliseconds; }

    // Each of these throws DevicePortError when the port reports a failure.
    // Drops everything received and not yet read, in Qt's buffer and the system's.
    void discard_pending_input();
    // Writes all of `bytes` and waits until they have left for the device.
    void write_bytes(const QByteArray& bytes);
    // The bytes up to and including the first line feed, or what arrived
    // until the read time-out ran out (possibly nothing).
    QByteArray read_line();

Q_SIGNALS:
    // The device went away (unplugged, or the far end of the line closed) and
    // the port has closed itself. Emitted once, from the event loop.
    void device_lost();

private:
    void check(bool ok, const char* what);
    void on_error(QSerialPort::SerialPortError error);
    bool line_is_gone() const;

    int read_timeout_ms_ = 1000;
    bool close_pending_ = false;
};

class DevicePortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of a failure of the link, as the status line and boxes show it.
QString failure_text(const std::exception& failure);

// How an opened port travels from the connection worker to the window. The
// last owner to let go deletes it (closing it) when it lets go on the port's
// own thread, and schedules the deletion there otherwise.
using DevicePortHandle = std::shared_ptr<DevicePort>;
DevicePortHandle make_device_port_handle(DevicePort* port);

Q_DECLARE_METATYPE(DevicePortHandle)
