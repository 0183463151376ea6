// SPDX-License-Identifier: MIT
#include "device/port_identity.h"

// Turns what the system reports about a port into display text and into an identity that can be
// compared later. find_keyboard rebuilds the identity of each listed port through identity_of, so
// a remembered identity matches only when it follows the same serial-number-or-location rule.
QString port_label(const PortInfo& port)
{
    QString what = port.product;
    if (!port.maker.isEmpty())
        what = what.isEmpty() ? port.maker : QStringLiteral("%1 (%2)").arg(what, port.maker);
    return what.isEmpty() ? port.name : QStringLiteral("%1 - %2").arg(port.name, what);
}

QString port_details(const PortInfo& port)
{
    QStringList facts;
    if (port.has_usb_ids)
        facts.append(
            QStringLiteral("USB ID %1").arg(remembered_keyboard::usb_id_text(port.vendor_id, port.product_id)));
    if (!port.serial_number.isEmpty())
        facts.append(QStringLiteral("serial number %1").arg(port.serial_number));
    return facts.join(QStringLiteral(", "));
}

std::optional<KeyboardIdentity> identity_of(const PortInfo& port)
{
    if (!port.has_usb_ids || (port.serial_number.isEmpty() && port.location.isEmpty()))
        return std::nullopt;
    // The location is left out when there is a serial number, so a keyboard moved to another
    // socket still compares equal.
    return KeyboardIdentity{.vendor_id = port.vendor_id,
        .product_id = port.product_id,
        .serial_number = port.serial_number,
        .location = port.serial_number.isEmpty() ? port.location : QString()};
}

qsizetype find_keyboard(const QList<PortInfo>& ports, const std::optional<KeyboardIdentity>& identity)
{
    // Without this check, an empty identity would equal the empty result for a port without USB
    // IDs and select it.
    if (!identity)
        return -1;
    qsizetype found = -1;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (identity_of(ports[i]) != identity)
            continue;
        // Two ports with one identity (a device with two serial interfaces,
        // or two keyboards sold with the same serial number): neither is
        // taken for it.
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

bool remember_if_keyboard(const std::optional<PortInfo>& port, const protocol::ConfigReply& reply)
{
    if (reply.entries.isEmpty() || !port)
        return false;
    const std::optional<KeyboardIdentity> identity = identity_of(*port);
    if (!identity)
        return false;
    remembered_keyboard::store(*identity);
    return true;
}
