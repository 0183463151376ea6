// SPDX-License-Identifier: MIT
// Windows device IDs: arbitrary text as an instance or hardware ID.
// Properties: a serial number is part of the ID and never one Windows made
// up; nothing is said without both USB IDs; the interface is a two-digit
// hexadecimal number or a channel letter.

#include "device/usb_instance_id.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const UsbInstanceId id = parse_usb_instance_id(text);

    require(id.interface_number >= -1 && id.interface_number <= 0xff);
    if (!id.has_usb_ids) {
        require(id.vendor_id == 0 && id.product_id == 0 && id.interface_number == -1);
        require(id.serial_number.isEmpty() && !id.is_usb_device);
    }
    if (id.has_usb_ids) {
        require(text.contains(u"VID_", Qt::CaseInsensitive) && text.contains(u"PID_", Qt::CaseInsensitive));
    }
    if (!id.serial_number.isEmpty()) {
        require(text.contains(id.serial_number));
        require(!id.serial_number.contains(u'&') && !id.serial_number.contains(u'\\'));
    }
    if (id.is_usb_device)
        require(id.interface_number == -1);
    return 0;
}
