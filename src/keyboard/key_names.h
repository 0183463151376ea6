// SPDX-License-Identifier: MIT
#pragma once

// Names of keys as the keyboard understands them, and the rule that joins the
// keys of a combination into one action text.

#include <QSet>
#include <QString>
#include <QStringView>
#include <Qt>

#include <array>

namespace keys {

struct SpecialKey {
    Qt::Key key;
    QStringView name;
};

// Keys with a name of their own; looked up before any other rule.
inline constexpr std::array<SpecialKey, 14> special_keys{{
    {Qt::Key_Escape, u"ESC"},
    {Qt::Key_Tab, u"TAB"},
    {Qt::Key_Return, u"ENTER"},
    {Qt::Key_Enter, u"ENTER"},
    {Qt::Key_Space, u"SPACE"},
    {Qt::Key_Backspace, u"BACKSPACE"},
    {Qt::Key_Delete, u"DELETE"},
    {Qt::Key_CapsLock, u"CAPS_LOCK"},
    {Qt::Key_PageUp, u"PRIOR"},
    {Qt::Key_PageDown, u"NEXT"},
    {Qt::Key_Control, u"Ctrl"},
    {Qt::Key_Alt, u"Alt"},
    {Qt::Key_Shift, u"Shift"},
    {Qt::Key_Meta, u"GUI"},
}};

// The modifier names, in the order in which a combination lists them.
inline constexpr std::array<QStringView, 4> modifier_order{u"Ctrl", u"Alt", u"Shift", u"GUI"};

// The name of a key from its Qt key code and the text its press produced.
// Never empty: in order, a special key's name, "F1".."F12", the letter or
// digit of the key code, the upper-cased printable character of `text`, and
// last "Key_<code>".
QString qt_key_to_string(int key, const QString& text);

// Whether `text` is exactly one printable character (one code point, a
// surrogate pair included), the kind whose key is named by its character.
bool is_printable_character(const QString& text);

// One action text from the names of keys held together: the modifiers first,
// in modifier_order, then the other names in ascending order of their code
// points, joined with "+" (nothing escaped). Empty for an empty set.
QString combine_keys(const QSet<QString>& names);

} // namespace keys
