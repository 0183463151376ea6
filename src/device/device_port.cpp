// SPDX-License-Identifier: MIT
#include "device/device_port.h"

#include <QThread>

QByteArray DevicePort::read_line()
{
    if (!is_open())
        throw DevicePortError("Port is not open");
    const QDeadlineTimer deadline(read_timeout_ms_);
    while (!line_is_buffered() && buffered_bytes() < MAX_LINE_LENGTH) {
        if (!wait_for_input(deadline))
            break; // time-out: whatever has arrived is the line
    }
    return take_buffered_line(MAX_LINE_LENGTH);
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
