// SPDX-License-Identifier: MIT
#pragma once

// One serial port to the keyboard, with the few operations that the
// configuration exchange needs: open at 115200 baud, discard pending input,
// a read time-out, write bytes and read one line against a whole-line
// deadline. Each platform has its own file behind this header:
// device_port_unix.cpp over Qt Serial Port, device_port_win.cpp over the
// Windows communications functions.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

// Why an open failed, in the kinds that decide what the user is told.
enum class PortOpenError {
    None,
    Refused, // access refused, or the port held by another program
    Missing, // there is no such port
    Failed, // any other failure the system reports for the port
    Unknown, // a failure the system gave no kind for
};

class DevicePort : public QObject {
    Q_OBJECT

public:
    // The most bytes a line may hold before its line feed: far above what a
    // keyboard sends within a read time-out (about 23 KB in 2 seconds at
    // 115200 baud), as a bound against a device that never ends its line.
    static constexpr qsizetype MAX_LINE_LENGTH = 1024 * 1024;

    // What read_line() read: the bytes, and whether the line ran past
    // MAX_LINE_LENGTH and was cut there (its rest is left unread).
    struct Line {
        QByteArray bytes;
        bool cut = false;
    };

    explicit DevicePort(const QString& port_name);
    ~DevicePort() override;

    const QString& port_name() const { return port_name_; }

    // Opens the port for reading and writing at 115200 baud, 8 data bits, no
    // parity, one stop bit, and drops what it received before. On failure
    // open_error() and open_error_text() say why, as the system said it.
    bool open();
    PortOpenError open_error() const { return open_error_; }
    const QString& open_error_text() const { return open_error_text_; }
    bool is_open() const;
    void close();
    // The system's own handle of the open port (a file descriptor, or a
    // Windows HANDLE), for asking the system about the line itself.
    qintptr native_handle() const;

    // Read time-out in milliseconds; it bounds one whole read_line call.
    int read_timeout_ms() const { return read_timeout_ms_; }
    void set_read_timeout(int milliseconds) { read_timeout_ms_ = milliseconds; }

    // Each of these throws DevicePortError when the port reports a failure.
    // Drops everything received and not yet read, in our buffer and the system's.
    void discard_pending_input();
    // Writes all of `bytes` and waits until the system has taken them for the
    // device, for at most the read time-out.
    void write_bytes(const QByteArray& bytes);
    // The bytes up to and including the first line feed, or what arrived
    // until the read time-out ran out (possibly nothing), or the first
    // MAX_LINE_LENGTH bytes of a line that goes on past them, marked cut.
    Line read_line();

Q_SIGNALS:
    // The device went away (unplugged, or the far end of the line closed) and
    // the port has closed itself. Emitted once, from the event loop.
    void device_lost();

private:
    // The platform's half of read_line(), which waits for and cuts the line
    // the same way on every system. Each throws DevicePortError for a
    // failure of the port.
    // Whether a line feed has arrived, and how many bytes wait to be read.
    bool line_is_buffered() const;
    qsizetype buffered_bytes() const;
    // Waits until more bytes have arrived or the deadline has passed; false
    // at the deadline.
    bool wait_for_input(QDeadlineTimer deadline);
    // Takes the bytes up to and including the first line feed, but no more
    // than `limit`.
    QByteArray take_buffered_line(qsizetype limit);

    // The platform's half.
    struct Backend;
    std::unique_ptr<Backend> backend_;
    QString port_name_;
    PortOpenError open_error_ = PortOpenError::None;
    QString open_error_text_;
    int read_timeout_ms_ = 1000;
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
