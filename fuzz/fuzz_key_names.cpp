// SPDX-License-Identifier: MIT
// Key naming from an arbitrary key code and text, and the combination rule.
// Properties: a name is never empty; it is a special name, F1..F12, a letter
// or digit, the upper-cased text, or Key_<code>; and the combination of a
// set of names lists each name exactly once, modifiers first in their fixed
// order, the rest ascending by code point, whatever the insertion order.

#include "fuzz_support.h"
#include "keyboard/key_names.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using fuzz::require;

namespace {

bool is_modifier(const QString& name)
{
    return std::find(keys::modifier_order.begin(), keys::modifier_order.end(), name) != keys::modifier_order.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    int key = 0;
    std::memcpy(&key, data, sizeof key);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 4, qsizetype(size - 4));

    const QString name = keys::qt_key_to_string(key, text);
    require(!name.isEmpty());
    bool special = false;
    for (const keys::SpecialKey& s : keys::special_keys) {
        if (s.key == key) {
            require(name == s.name);
            special = true;
            break;
        }
    }
    if (!special) {
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            require(name == QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1));
        else if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
            require(name == QString(QChar(key)));
        else
            require(name == QStringLiteral("Key_%1").arg(key) || name == text.toUpper());
    }

    // The text's characters as a set of names, plus some modifiers.
    QSet<QString> names;
    QStringList inserted;
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) {
        names.insert(part);
        inserted.append(part);
    }
    for (std::size_t i = 0; i < keys::modifier_order.size(); ++i) {
        if (key & (1 << i))
            names.insert(keys::modifier_order[i].toString());
    }
    if (names.isEmpty())
        return 0;
    const QString combination = keys::combine_keys(names);
    QSet<QString> reversed;
    for (auto it = inserted.crbegin(); it != inserted.crend(); ++it)
        reversed.insert(*it);
    for (const QString& n : names)
        reversed.insert(n);
    require(keys::combine_keys(reversed) == combination);

    // Without '+' inside names, the parts can be recovered and checked.
    if (std::none_of(names.begin(), names.end(), [](const QString& n) { return n.contains(u'+'); })) {
        const QStringList parts = combination.split(u'+');
        require(parts.size() == names.size());
        require(QSet<QString>(parts.begin(), parts.end()) == names);
        bool past_modifiers = false;
        int last_modifier = -1;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (is_modifier(parts[i])) {
                require(!past_modifiers);
                const auto pos = int(std::find(keys::modifier_order.begin(), keys::modifier_order.end(), parts[i])
                    - keys::modifier_order.begin());
                require(pos > last_modifier);
                last_modifier = pos;
            } else {
                if (past_modifiers)
                    require(parts[i - 1].toUcs4() < parts[i].toUcs4());
                past_modifiers = true;
            }
        }
    }
    return 0;
}
