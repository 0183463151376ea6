// SPDX-License-Identifier: MIT
#include "app/json_writer.h"

#include <QMetaType>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace json {
namespace {

// Writes a tree of QVariants as JSON in plain ASCII, with a space after each comma and colon.
// append_value() chooses the form by type and recurses through append_object() and append_list(),
// all adding to one buffer. When a value cannot be written, false travels up to write(), which
// discards the partial text, so a caller gets a whole document or std::nullopt.
constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_unicode_escape(QByteArray& out, char16_t unit)
{
    out += "\\u";
    out += HEX_DIGITS[(unit >> 12) & 0xf];
    out += HEX_DIGITS[(unit >> 8) & 0xf];
    out += HEX_DIGITS[(unit >> 4) & 0xf];
    out += HEX_DIGITS[unit & 0xf];
}

// Works on UTF-16 code units, so a character beyond U+FFFF comes out as the
// escapes of its two surrogates.
void append_string(QByteArray& out, const QString& text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        default:
            // JSON forbids raw control characters in strings. Escaping everything above 0x7f as
            // well means the cast below loses nothing.
            if (unit < 0x20 || unit > 0x7f)
                append_unicode_escape(out, unit);
            else
                out += char(unit);
            break;
        }
    }
    out += '"';
}

// The shortest text that reads back as the same number.
template <typename Floating> bool append_floating(QByteArray& out, Floating value)
{
    // JSON has no notation for NaN or infinity, so one such number fails the whole document.
    if (!std::isfinite(value))
        return false;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc())
        return false;
    // std::to_chars writes no terminating NUL, so the length has to come from the end pointer.
    out.append(buffer, result.ptr - buffer);
    return true;
}

// Declared ahead because objects and lists call back into it for their members.
bool append_value(QByteArray& out, const QVariant& value);

bool append_object(QByteArray& out, const Object& object)
{
    out += '{';
    bool first = true;
    // Members come out in the order they are held, and a repeated name would be written twice;
    // set_member() is what avoids repeats.
    for (const auto& [name, member] : object) {
        if (!first)
            out += ", ";
        first = false;
        append_string(out, name);
        out += ": ";
        if (!append_value(out, member))
            return false;
    }
    out += '}';
    return true;
}

template <typename List> bool append_list(QByteArray& out, const List& list)
{
    out += '[';
    bool first = true;
    for (const auto& element : list) {
        if (!first)
            out += ", ";
        first = false;
        // The wrapping lets one template serve both list types: a QString becomes a variant, and a
        // QVariant is merely copied, not nested.
        if (!append_value(out, QVariant(element)))
            return false;
    }
    out += ']';
    return true;
}

bool append_value(QByteArray& out, const QVariant& value)
{
    if (!value.isValid()) {
        out += "null";
        return true;
    }
    const QMetaType type = value.metaType();
    // The meta-type id of Object is given out at run time and cannot be a case label, so it is
    // tested before the switch.
    if (type == QMetaType::fromType<Object>())
        return append_object(out, value.value<Object>());

    switch (type.id()) {
    case QMetaType::Nullptr:
        out += "null";
        return true;
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return true;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        out += QByteArray::number(value.toLongLong());
        return true;
    // Unsigned types have their own path because values above 9223372036854775807 do not fit a
    // signed 64-bit integer.
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        out += QByteArray::number(value.toULongLong());
        return true;
    case QMetaType::Float:
        // Kept as a float: 0.1f gives 0.1, but widened to double it would give
        // 0.10000000149011612.
        return append_floating(out, value.toFloat());
    case QMetaType::Double:
        return append_floating(out, value.toDouble());
    case QMetaType::QString:
        append_string(out, value.toString());
        return true;
    case QMetaType::QVariantList:
        return append_list(out, value.toList());
    case QMetaType::QStringList:
        return append_list(out, value.toStringList());
    // A type not listed, such as QByteArray, is refused rather than converted by guesswork.
    default:
        return false;
    }
}

} // namespace

void set_member(Object& object, const QString& name, const QVariant& value)
{
    // Replacing in place keeps the member's position: setting a to 3 in a=1, b=2 gives a=3, b=2.
    for (auto& member : object) {
        if (member.first == name) {
            member.second = value;
            return;
        }
    }
    object.append({name, value});
}

// An invalid variant is not a failure here; it gives the text null.
std::optional<QByteArray> write(const QVariant& value)
{
    QByteArray out;
    if (!append_value(out, value))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> write(const Object& object)
{
    QByteArray out;
    if (!append_object(out, object))
        return std::nullopt;
    return out;
}

} // namespace json
