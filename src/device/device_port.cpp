// SPDX-License-Identifier: MIT
#include "device/device_port.h"

#include <QThread>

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
