// SPDX-License-Identifier: MIT
#include "device/port_list.h"

#include <QSerialPortInfo>

QStringList system_port_names()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        names.append(info.systemLocation());
    return names;
}
