// SPDX-License-Identifier: MIT
#include "device/port_list.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <libudev.h>

namespace {

// The USB device's place on the bus ("1-3", "3-1.4"): its name under
// /sys/bus/usb/devices, which stays the same while it sits in the same socket.
QString usb_location(udev* context, const QString& port_name)
{
    if (!context)
        return {};
    const QByteArray sysname = QFileInfo(port_name).fileName().toLocal8Bit();
    udev_device* tty = udev_device_new_from_subsystem_sysname(context, "tty", sysname.constData());
    if (!tty)
        return {};
    QString location;
    // The parent belongs to the tty device and goes with it.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device"))
        location = QString::fromLocal8Bit(udev_device_get_sysname(usb));
    udev_device_unref(tty);
    return location;
}

} // namespace

QList<PortInfo> system_ports()
{
    QList<PortInfo> ports;
    udev* context = udev_new();
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        PortInfo port;
        port.name = info.systemLocation();
        port.product = info.description();
        port.maker = info.manufacturer();
        port.has_usb_ids = info.hasVendorIdentifier() && info.hasProductIdentifier();
        if (port.has_usb_ids) {
            port.vendor_id = info.vendorIdentifier();
            port.product_id = info.productIdentifier();
            port.location = usb_location(context, port.name);
        }
        port.serial_number = info.serialNumber();
        ports.append(port);
    }
    if (context)
        udev_unref(context);
    return ports;
}
