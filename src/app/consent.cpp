// SPDX-License-Identifier: MIT
#include "app/consent.h"

#include <QMetaType>
#include <QString>

namespace consent {

// Decides by the type the variant holds rather than leaving everything to QVariant::toBool(),
// which would take a string such as "yes" or "1" for agreement.
bool consent_from_stored(const QVariant& value)
{
    if (!value.isValid())
        return false;

    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Blanks are not trimmed: "TRUE" agrees, " true" does not.
        return value.toString().toLower() == QLatin1String("true");
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Signed types share this path because only zero matters: -1 wraps to a huge unsigned
        // number and still counts as agreement.
        return value.toULongLong() != 0;
    case QMetaType::Float:
    case QMetaType::Double:
        // NaN is non-zero as well.
        return value.toDouble() != 0.0;
    case QMetaType::QVariantList:
        return !value.toList().isEmpty();
    case QMetaType::QStringList:
        return !value.toStringList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    case QMetaType::QVariantHash:
        return !value.toHash().isEmpty();
    default:
        return value.toBool();
    }
}

} // namespace consent
