// SPDX-License-Identifier: MIT
#include "device/remembered_keyboard.h"

#include "app/settings.h"

#include "device/usb_instance_id.h"

#include <QSettings>

namespace remembered_keyboard {

namespace {

// Keeps the USB identity of one keyboard in a single settings group. store writes the two ids as
// one text, together with either the serial number or the location; load reads the same keys back
// through parse_usb_id and gives nothing when they cannot tell a keyboard apart. Both keep to the
// rule that a serial number displaces the location, so their handling of the keys must change
// together.
constexpr char GROUP[] = "keyboard";
constexpr char USB_ID_KEY[] = "usb_id";
constexpr char SERIAL_NUMBER_KEY[] = "serial_number";
constexpr char LOCATION_KEY[] = "location";

} // namespace

// Zero padding keeps the text at the nine characters parse_usb_id insists on: 0x12 and 0xab give
// "0012:00ab".
QString usb_id_text(quint16 vendor_id, quint16 product_id)
{
    return QStringLiteral("%1:%2").arg(vendor_id, 4, 16, QChar(u'0')).arg(product_id, 4, 16, QChar(u'0'));
}

// Read by hand: every start reads the store, and a regular expression would
// load its engine's code (a third of a mebibyte) for nine characters.
std::optional<std::pair<quint16, quint16>> parse_usb_id(const QString& text)
{
    // The size is tested first, which keeps at(4) and the two four-character views below within
    // the text.
    if (text.size() != 9 || text.at(4) != u':')
        return std::nullopt;
    const std::optional<unsigned> vendor_id = hex_number(QStringView(text).first(4), 4);
    const std::optional<unsigned> product_id = hex_number(QStringView(text).sliced(5), 4);
    if (!vendor_id || !product_id)
        return std::nullopt;
    return std::pair{quint16(*vendor_id), quint16(*product_id)};
}

std::optional<KeyboardIdentity> load()
{
    QSettings settings = config::settings_store();
    settings.beginGroup(QLatin1String(GROUP));
    // A missing key reads as an empty text, which fails to parse, so a store never written and a
    // damaged one both end as none.
    const auto ids = parse_usb_id(settings.value(QLatin1String(USB_ID_KEY)).toString());
    if (!ids)
        return std::nullopt;
    KeyboardIdentity identity{.vendor_id = ids->first,
        .product_id = ids->second,
        .serial_number = settings.value(QLatin1String(SERIAL_NUMBER_KEY)).toString(),
        .location = settings.value(QLatin1String(LOCATION_KEY)).toString()};
    // Without a serial number only the socket tells two keyboards apart.
    if (identity.serial_number.isEmpty() && identity.location.isEmpty())
        return std::nullopt;
    if (!identity.serial_number.isEmpty())
        identity.location.clear();
    return identity;
}

// An identity with neither serial number nor location is written all the same, but load will not
// return it.
void store(const KeyboardIdentity& identity)
{
    QSettings settings = config::settings_store();
    settings.beginGroup(QLatin1String(GROUP));
    settings.setValue(QLatin1String(USB_ID_KEY), usb_id_text(identity.vendor_id, identity.product_id));
    // The unused key is removed, not left alone: a serial number left from the previous keyboard
    // would make load drop the new location.
    if (identity.serial_number.isEmpty())
        settings.remove(QLatin1String(SERIAL_NUMBER_KEY));
    else
        settings.setValue(QLatin1String(SERIAL_NUMBER_KEY), identity.serial_number);
    if (identity.serial_number.isEmpty())
        settings.setValue(QLatin1String(LOCATION_KEY), identity.location);
    else
        settings.remove(QLatin1String(LOCATION_KEY));
    settings.endGroup();
    settings.sync();
}

} // namespace remembered_keyboard
