// SPDX-License-Identifier: MIT
#include "device/remembered_names.h"

#include "app/settings.h"

#include "keyboard/config_format.h"

#include <QList>
#include <QSettings>

namespace remembered_names {

namespace {

// button_names/1/keyboard=1209:a1b2 serial ORV-0001
// button_names/1/name1=Mute ... button_names/size=1
constexpr char ARRAY[] = "button_names";
constexpr char KEYBOARD_KEY[] = "keyboard";

// One keyboard's entry in the array. Lists of these run from the latest stored to the oldest.
struct Kept {
    QString keyboard;
    protocol::ButtonNames names;
};

// Buttons count from 0 in the code and from 1 in the store: index 0 is "name1".
QString name_key(int index)
{
    return QStringLiteral("name%1").arg(index + 1);
}

// A text that a file could carry, or an empty one.
QString valid_name(const QVariant& value)
{
    // QSettings can return other types, such as a string list for an INI value with an unquoted
    // comma; those count as no name.
    if (value.typeId() != QMetaType::QString)
        return QString();
    const QString name = value.toString();
    return config_format::name_problem(name).isEmpty() ? name : QString();
}

// Reads the entries in stored order. Unusable ones are skipped, so the result can be shorter than
// the array.
QList<Kept> read_all(QSettings& settings)
{
    QList<Kept> kept;
    const int size = settings.beginReadArray(QLatin1String(ARRAY));
    // The stored size is not relied on: a larger one is cut to MAX_KEYBOARDS, and skipped entries
    // count towards that limit.
    for (int i = 0; i < std::min(size, MAX_KEYBOARDS); ++i) {
        settings.setArrayIndex(i);
        const QVariant keyboard = settings.value(QLatin1String(KEYBOARD_KEY));
        if (keyboard.typeId() != QMetaType::QString || keyboard.toString().isEmpty())
            continue;
        Kept entry{keyboard.toString(), {}};
        for (int b = 0; b < protocol::BUTTON_COUNT; ++b)
            entry.names[std::size_t(b)] = valid_name(settings.value(name_key(b)));
        if (config_format::any_name(entry.names))
            kept.append(entry);
    }
    settings.endArray();
    return kept;
}

} // namespace

// The key under which names are kept, compared as a whole text. Changing its wording would orphan
// the entries already stored. The words "serial" and "at" keep a serial number "1-3" apart from a
// location "1-3".
QString identity_text(const KeyboardIdentity& identity)
{
    const QString usb_id = remembered_keyboard::usb_id_text(identity.vendor_id, identity.product_id);
    if (!identity.serial_number.isEmpty())
        return QStringLiteral("%1 serial %2").arg(usb_id, identity.serial_number);
    return QStringLiteral("%1 at %2").arg(usb_id, identity.location);
}

// Gives empty names for a keyboard that has no entry. Reading does not move an entry to the front;
// storing does.
protocol::ButtonNames load(const KeyboardIdentity& identity)
{
    QSettings settings = config::settings_store();
    const QString keyboard = identity_text(identity);
    for (const Kept& entry : read_all(settings)) {
        if (entry.keyboard == keyboard)
            return entry.names;
    }
    return {};
}

// Names that fail valid_name are stored as empty, without telling the caller.
void store(const KeyboardIdentity& identity, const protocol::ButtonNames& names)
{
    QSettings settings = config::settings_store();
    const QString keyboard = identity_text(identity);
    QList<Kept> kept = read_all(settings);
    Kept entry{keyboard, {}};
    for (int b = 0; b < protocol::BUTTON_COUNT; ++b)
        entry.names[std::size_t(b)] = valid_name(names[std::size_t(b)]);
    // Kept already, and the latest: nothing to write.
    if (!kept.isEmpty() && kept.first().keyboard == keyboard && kept.first().names == entry.names)
        return;
    // Taking the old entry out before the new one goes in front keeps one entry per keyboard: with
    // A, B, C kept, storing B gives B, A, C.
    kept.removeIf([&keyboard](const Kept& other) { return other.keyboard == keyboard; });
    // With no name left the keyboard is not put back, so storing empty names forgets it.
    if (config_format::any_name(entry.names))
        kept.prepend(entry);
    // The cut falls on the end of the list, where the keyboard stored longest ago stands.
    if (kept.size() > MAX_KEYBOARDS)
        kept.resize(MAX_KEYBOARDS);

    // The whole array goes first because empty names are not written below: a "name2" from an
    // earlier entry at the same index would otherwise come back as a name of the new one.
    settings.remove(QLatin1String(ARRAY));
    settings.beginWriteArray(QLatin1String(ARRAY), int(kept.size()));
    for (int i = 0; i < kept.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QLatin1String(KEYBOARD_KEY), kept[i].keyboard);
        for (int b = 0; b < protocol::BUTTON_COUNT; ++b) {
            if (!kept[i].names[std::size_t(b)].isEmpty())
                settings.setValue(name_key(b), kept[i].names[std::size_t(b)]);
        }
    }
    settings.endArray();
    settings.sync();
}

} // namespace remembered_names
