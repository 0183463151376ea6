// SPDX-License-Identifier: MIT
#include "device/usb_instance_id.h"

#include <QList>

#include <optional>

namespace {

// "VID_1209" with the prefix "VID_" and 4 digits gives 0x1209.
std::optional<unsigned> hex_field(QStringView token, QStringView prefix, qsizetype digits)
{
    if (!token.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    return hex_number(token.mid(prefix.size()), digits);
}

// Reads the VID_, PID_ and MI_ fields of a device part; others (REV_0100,
// COMPORT, an FTDI serial number) are left alone.
void read_fields(QStringView device, QChar separator, UsbInstanceId& id)
{
    std::optional<unsigned> vendor;
    std::optional<unsigned> product;
    std::optional<unsigned> interface_number;
    for (const QStringView token : device.split(separator)) {
        if (const auto value = hex_field(token, u"VID_", 4); value && !vendor)
            vendor = value;
        else if (const auto value = hex_field(token, u"PID_", 4); value && !product)
            product = value;
        else if (const auto value = hex_field(token, u"MI_", 2); value && !interface_number)
            interface_number = value;
    }
    if (!vendor || !product)
        return;
    id.has_usb_ids = true;
    id.vendor_id = quint16(*vendor);
    id.product_id = quint16(*product);
    if (interface_number)
        id.interface_number = int(*interface_number);
}

// A serial number Windows made up from where the device sits (5&1A2B3C4D&0&2)
// always holds '&', which no real one in an instance ID can.
bool is_made_up(QStringView serial)
{
    return serial.contains(u'&');
}

} // namespace

UsbInstanceId parse_usb_instance_id(QStringView text)
{
    UsbInstanceId id;
    const qsizetype first = text.indexOf(u'\\');
    if (first <= 0)
        return id;
    const QStringView enumerator = text.left(first);
    const qsizetype second = text.indexOf(u'\\', first + 1);
    const QStringView device = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
    const QStringView instance = second < 0 ? QStringView() : text.mid(second + 1);

    if (enumerator.compare(u"FTDIBUS", Qt::CaseInsensitive) == 0 && device.contains(u'+')) {
        // VID_0403+PID_6001+A50285BIA: FTDI's driver adds the channel letter
        // (A to D) to the chip's serial number.
        read_fields(device, u'+', id);
        const QList<QStringView> parts = device.split(u'+');
        if (!id.has_usb_ids || parts.size() != 3)
            return id;
        const QStringView serial = parts.at(2);
        if (serial.size() < 2 || is_made_up(serial))
            return id;
        const QChar channel = serial.back().toUpper();
        if (channel >= u'A' && channel <= u'D') {
            id.interface_number = channel.unicode() - u'A';
            id.serial_number = serial.chopped(1).toString();
        }
        return id;
    }

    read_fields(device, u'&', id);
    id.is_usb_device = id.has_usb_ids && id.interface_number < 0 && !instance.isEmpty()
        && enumerator.compare(u"USB", Qt::CaseInsensitive) == 0;
    if (id.is_usb_device && !is_made_up(instance) && !instance.contains(u'\\'))
        id.serial_number = instance.toString();
    return id;
}

std::optional<unsigned> hex_number(QStringView digits, qsizetype count)
{
    if (digits.size() != count)
        return std::nullopt;
    unsigned value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        unsigned digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}
