// SPDX-License-Identifier: MIT
#pragma once

// A writer for the analytics request body, in one fixed plain form:
// ", " and ": " separators, no line breaks, pure ASCII (every other
// character as a \uXXXX escape, surrogate pairs beyond U+FFFF), integers in
// plain decimal, members in insertion order.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace json {

// An object whose members keep their order. Values are QVariants holding
// null (an empty QVariant or nullptr), bool, an integer, a finite double, a
// string, a list of values (QVariantList or QStringList) or an Object.
using Object = QList<std::pair<QString, QVariant>>;

// Sets `name` to `value`: in place when present, appended otherwise.
void set_member(Object& object, const QString& name, const QVariant& value);

// The JSON text of `value`, or nullopt when something in it cannot be
// written as JSON (an unsupported type, NaN or infinity).
std::optional<QByteArray> write(const QVariant& value);
std::optional<QByteArray> write(const Object& object);

} // namespace json

Q_DECLARE_METATYPE(json::Object)
