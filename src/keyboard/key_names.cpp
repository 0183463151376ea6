// SPDX-License-Identifier: MIT
#include "keyboard/key_names.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <optional>

namespace keys {

namespace {

// The code point of a text that holds exactly one, a surrogate pair included.
std::optional<char32_t> single_code_point(const QString& text)
{
    // Half of a surrogate pair on its own comes back as its own value; is_printable() then rejects
    // it by its category.
    if (text.size() == 1)
        return text.front().unicode();
    if (text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return std::nullopt;
}

bool is_printable(char32_t code_point)
{
    // The plain space shares its category with the other space characters, such as the no-break
    // space, which are refused below, so it needs this test first.
    if (code_point == U' ')
        return true;
    switch (QChar::category(code_point)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return false;
    default:
        return true;
    }
}

bool is_modifier(const QString& name)
{
    return std::find(modifier_order.begin(), modifier_order.end(), name) != modifier_order.end();
}

} // namespace

// The key code goes before the text because the text depends on what else is held: with Ctrl down,
// the C key may give a control character, but its code still gives "C".
QString qt_key_to_string(int key, const QString& text)
{
    for (const SpecialKey& special : special_keys) {
        if (special.key == key)
            return special.name.toString();
    }
    // The function key codes follow each other, so F5 is four past Key_F1 and gives "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return u'F' + QString::number(key - Qt::Key_F1 + 1);
    // Letters and digits share their key code with their (upper-case) character.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QString(QChar(key));
    // Upper-casing makes both cases of a key share one name, "é" and "É" alike. The result can be
    // longer than one character: "ß" gives "SS".
    if (is_printable_character(text))
        return text.toUpper();
    return QStringLiteral("Key_") + QString::number(key);
}

bool is_printable_character(const QString& text)
{
    const std::optional<char32_t> code_point = single_code_point(text);
    return code_point && is_printable(*code_point);
}

QString combine_keys(const QSet<QString>& names)
{
    // For Shift, C and Ctrl held together the result is "Ctrl+Shift+C", in whatever order they
    // went down.
    QStringList parts;
    for (QStringView modifier : modifier_order) {
        if (names.contains(modifier.toString()))
            parts.append(modifier.toString());
    }
    QStringList others;
    // A QSet has no fixed order; without the sort below, the same keys could give different texts.
    for (const QString& name : names) {
        if (!is_modifier(name))
            others.append(name);
    }
    // By code point, with no locale involved. UTF-16 code units would put
    // characters beyond U+FFFF (surrogates) before U+E000..U+FFFF.
    std::sort(others.begin(), others.end(), [](const QString& a, const QString& b) {
        const QList<uint> ua = a.toUcs4();
        const QList<uint> ub = b.toUcs4();
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
    });
    parts.append(others);
    return parts.join(u'+');
}

} // namespace keys
