// SPDX-License-Identifier: MIT
#include "device/device_port.h"

#include <QThread>

DevicePort::Line DevicePort::read_line()
{
    if (!is_open())
        throw DevicePortError("Port is not open");
    const QDeadlineTimer deadline(read_timeout_ms_);
    // One byte more than a line may hold tells a line at the bound from one
    // past it.
    while (!line_is_buffered() && buffered_bytes() <= MAX_LINE_LENGTH) {
        if (!wait_for_input(deadline))
            break; // time-out: whatever has arrived is the line
    }
    Line line{take_buffered_line(MAX_LINE_LENGTH + 1), false};
    if (!line.bytes.endsWith('\n') && line.bytes.size() > MAX_LINE_LENGTH) {
        line.bytes.truncate(MAX_LINE_LENGTH);
        line.cut = true;
    }
    return line;
}

QString failure_text(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

namespace {

// The handle's deleter: a function of its own, apart from the hand-over in
// make_device_port_handle, so that the two are told apart by name (the
// ThreadSanitizer suppressions name only the hand-over).
void release_device_port(DevicePort* port)
{
    // Released on its own thread it goes at once, even after the event
    // loop has ended; from elsewhere its thread's loop deletes it.
    if (port->thread() == QThread::currentThread())
        delete port;
    else
        port->deleteLater();
}

} // namespace

DevicePortHandle make_device_port_handle(DevicePort* port)
{
    return DevicePortHandle(port, &release_device_port);
}
