// SPDX-License-Identifier: MIT
#pragma once

#include "device/device_port.h"
#include "device/port_opening.h"

#include <QString>
#include <QThread>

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

    // How many attempts of the process are still opening their port.
    static int attempts_under_way();

Q_SIGNALS:
    void connection_result(const ConnectionResult& result);

protected:
    void run() override;

private:
    QThread* const home_thread_;
};
