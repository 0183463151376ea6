// SPDX-License-Identifier: MIT
#pragma once

// The keyboard this computer last read a configuration from, kept in the
// settings store beside the consent so that it is found again under whatever
// port name it comes back with. Only the USB identity is kept; it never
// leaves the machine.

#include <QString>

#include <optional>

struct KeyboardIdentity {
    quint16 vendor_id = 0;
    quint16 product_id = 0;
    QString serial_number; // empty when the device has none
    QString location; // kept only without a serial number: the socket it sat in

    bool operator==(const KeyboardIdentity&) const = default;
};

namespace remembered_keyboard {

// The identity stored, or none when nothing (or nothing readable) is stored.
std::optional<KeyboardIdentity> load();
void store(const KeyboardIdentity& identity);

// "1209:a1b2"; read back by parse_usb_id, which takes nothing else.
QString usb_id_text(quint16 vendor_id, quint16 product_id);
std::optional<std::pair<quint16, quint16>> parse_usb_id(const QString& text);

} // namespace remembered_keyboard
