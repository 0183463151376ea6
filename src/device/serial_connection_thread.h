#pragma once

#include "device/device_port.h"

#include <QMetaType>
#include <QSerialPort>
#include <QString>
#include <QThread>

// How an attempt to open a port ended.
enum class ConnectionFailure {
    None,        // the port is open
    Permission,  // access refused, or the port held by another program
    PortError,   // any other failure that the serial port reports as its own
    Other,       // anything else
};

struct ConnectionResult {
    ConnectionFailure failure = ConnectionFailure::Other;
    QString message;        // the status line's text
    DevicePortHandle port;  // the open port, on success only
    QString diagnosis;      // why the port would not open, as text; empty on success

    bool success() const { return failure == ConnectionFailure::None && port; }
    // Whether the failure comes with the advice on access rights and ports in
    // use: refused access, or any failure whose text speaks of a refused
    // permission.
    bool wants_access_advice() const;
};
Q_DECLARE_METATYPE(ConnectionResult)

// The result of a failed open, by what Qt Serial Port reported.
ConnectionResult connection_failure(const QString& port_name, QSerialPort::SerialPortError error,
                                    const QString& error_text);

// Opens one serial port off the GUI thread. One worker per connection
// attempt: it opens the port, emits connection_result exactly once and ends.
// On success the port has already been moved to the thread that created the
// worker, so the receiver owns it from the moment the signal arrives.
// After a failed open it diagnoses the port, since reading the system for
// that takes a moment, and the result carries the diagnosis.
class SerialConnectionThread : public QThread {
    Q_OBJECT

public:
    explicit SerialConnectionThread(const QString& port_name);

    const QString port_name;

    // Runs on the worker thread just before each open. Tests use it to make
    // an open take a while; nullptr (the default) runs nothing.
    using BeforeOpenHook = void (*)();
    static void set_before_open_hook(BeforeOpenHook hook);

Q_SIGNALS:
    void connection_result(const ConnectionResult& result);

protected:
    void run() override;

private:
    QThread* const home_thread_;
};
