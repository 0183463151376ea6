// SPDX-License-Identifier: MIT
#pragma once

// What a Windows device ID says about the USB device behind a port. Windows
// names every device node by an instance ID, "enumerator\device\instance":
//
//   USB\VID_1209&PID_A1B2\ORV-0001              the USB device itself; the
//                                              last part is its serial number
//   USB\VID_1209&PID_A1B2&MI_00\6&2C8F3A1&0&0000 interface 0 of a composite
//                                              device; the last part is made
//                                              up by Windows (it holds '&')
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000   a port of FTDI's own driver:
//                                              serial number and channel
//                                              letter, joined
//
// and lists hardware IDs of the same shape without the instance part
// (USB\VID_1209&PID_A1B2&REV_0100, FTDIBUS\COMPORT&VID_0403&PID_6001).
// Pure text work, so that it is tested on any system.

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

struct UsbInstanceId {
    bool has_usb_ids = false;
    quint16 vendor_id = 0;
    quint16 product_id = 0;
    // The interface of a composite device (MI_xx), or the channel of an FTDI
    // chip (A is 0); -1 for the USB device as a whole.
    int interface_number = -1;
    // Empty when the ID holds none, or only one that Windows made up.
    QString serial_number;
    // The node is the USB device itself (USB\VID_...&PID_...\...), the one
    // whose instance ID carries the serial number and whose location is the
    // socket it is plugged into.
    bool is_usb_device = false;
};

UsbInstanceId parse_usb_instance_id(QStringView id);

// `digits` as a hexadecimal number when it is exactly `count` hexadecimal
// digits and nothing else: no sign, no "0x", no blanks.
std::optional<unsigned> hex_number(QStringView digits, qsizetype count);
