// SPDX-License-Identifier: MIT
// The stored-consent reading rules, on values of every kind the settings
// store can hand back, derived from arbitrary bytes.
// Properties, each checked against an oracle of its own rather than the
// reader's code:
// - nothing stored, or a null value of any kind, reads as no;
// - text (QString, or UTF-8 bytes) counts exactly when it is the four letters
//   t, r, u, e in any letter case, and nothing else;
// - a bool reads as itself, and also through the text form the native store
//   keeps ("true" / "false");
// - an integer of any width and signedness counts when its bits are not all
//   zero; a float or double when it does not compare equal to zero (NaN counts);
// - a list, string list, map or hash counts when it has an element, whatever
//   the elements say.
//
// Input: one byte chooses the kind, the rest is its payload. Lists and maps
// take their elements from the payload, each element in turn chosen the same
// way, so nested values of every kind turn up.

#include "app/consent.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

using fuzz::require;

namespace {

// The four letters of "true", each in either case, and nothing more.
bool is_true_in_any_case(const QString& text)
{
    static constexpr char16_t lower[] = u"true";
    static constexpr char16_t upper[] = u"TRUE";
    if (text.size() != 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit != lower[i] && unit != upper[i])
            return false;
    }
    return true;
}

// A value read from `in` together with what it must read as.
struct Derived {
    QVariant value;
    bool consent = false;
};

Derived derive(fuzz::Reader& in, int depth);

template <typename Integer> Derived integer(fuzz::Reader& in)
{
    const Integer number = in.value<Integer>();
    return {QVariant::fromValue(number), number != Integer(0)};
}

template <typename Container, typename Fill> Derived container(fuzz::Reader& in, Fill fill)
{
    const int count = in.byte() % 4;
    Container items;
    for (int i = 0; i < count; ++i)
        fill(items, i);
    return {QVariant::fromValue(items), count > 0};
}

Derived derive(fuzz::Reader& in, int depth)
{
    const uint8_t kind = in.byte();
    // Nested values take a slice of the input, so a list does not swallow all of it.
    const size_t slice = depth == 0 ? in.remaining() : std::min<size_t>(in.remaining(), 16);
    switch (kind % 24) {
    case 0:
        return {QVariant(), false};
    case 1: {
        const QString text = QString::fromUtf8(in.bytes(slice));
        return {QVariant(text), is_true_in_any_case(text)};
    }
    case 2: {
        // Raw UTF-16 code units: lone surrogates and letters beyond ASCII whose
        // lower case might look like ASCII.
        const QByteArray raw = in.bytes(slice & ~size_t(1));
        const QString text(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
        return {QVariant(text), is_true_in_any_case(text)};
    }
    case 3: {
        const QByteArray raw = in.bytes(slice);
        return {QVariant(raw), is_true_in_any_case(QString::fromUtf8(raw))};
    }
    case 4: {
        const bool flag = in.byte() & 1;
        return {QVariant(flag), flag};
    }
    case 5:
        return integer<char>(in);
    case 6:
        return integer<signed char>(in);
    case 7:
        return integer<unsigned char>(in);
    case 8:
        return integer<short>(in);
    case 9:
        return integer<unsigned short>(in);
    case 10:
        return integer<int>(in);
    case 11:
        return integer<unsigned int>(in);
    case 12:
        return integer<long>(in);
    case 13:
        return integer<unsigned long>(in);
    case 14:
        return integer<long long>(in);
    case 15:
        return integer<unsigned long long>(in);
    case 16: {
        // Every bit pattern: zeros of both signs, subnormals, infinities, NaNs.
        const double number = in.value<double>();
        return {QVariant(number), !(number == 0.0)};
    }
    case 17: {
        const float number = in.value<float>();
        return {QVariant(number), !(number == 0.0f)};
    }
    case 18:
        return container<QVariantList>(in,
            [&](QVariantList& items, int) { items.append(depth < 4 ? derive(in, depth + 1).value : QVariant(false)); });
    case 19:
        return container<QStringList>(
            in, [&](QStringList& items, int) { items.append(QString::fromUtf8(in.bytes(in.byte() % 8))); });
    case 20:
        // Distinct keys, so the count is the number of members.
        return container<QVariantMap>(in, [&](QVariantMap& items, int i) {
            items.insert(QString::number(i), depth < 4 ? derive(in, depth + 1).value : QVariant(0));
        });
    case 21:
        return container<QVariantHash>(in, [&](QVariantHash& items, int i) {
            items.insert(QString::number(i), depth < 4 ? derive(in, depth + 1).value : QVariant(0));
        });
    case 22: {
        // A null value that still has a type, as a store may hand back.
        static const QMetaType types[] = {
            QMetaType::fromType<QString>(),
            QMetaType::fromType<QByteArray>(),
            QMetaType::fromType<bool>(),
            QMetaType::fromType<int>(),
            QMetaType::fromType<qulonglong>(),
            QMetaType::fromType<double>(),
            QMetaType::fromType<QVariantList>(),
            QMetaType::fromType<QStringList>(),
            QMetaType::fromType<QVariantMap>(),
        };
        return {QVariant(types[in.byte() % std::size(types)]), false};
    }
    default: {
        // The case variants of "true" with some bytes around them, so the
        // near misses are explored too.
        QString text = QStringLiteral("true");
        const uint8_t mask = in.byte();
        for (int i = 0; i < 4; ++i) {
            if (mask & (1 << i))
                text[i] = text[i].toUpper();
        }
        if (mask & 0x10)
            text.prepend(QString::fromUtf8(in.bytes(2)));
        if (mask & 0x20)
            text.append(QString::fromUtf8(in.bytes(2)));
        if (mask & 0x40)
            text[mask % 4] = QChar(char16_t(in.value<uint16_t>()));
        return {QVariant(text), is_true_in_any_case(text)};
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzz::ignore_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    const Derived derived = derive(in, 0);
    require(consent::consent_from_stored(derived.value) == derived.consent);

    // Reading has no side effects: the same value reads the same again, and
    // so does a copy.
    const QVariant copy = derived.value;
    require(consent::consent_from_stored(copy) == derived.consent);

    // A bool kept as text by the native store reads back as the bool.
    if (derived.value.metaType() == QMetaType::fromType<bool>()) {
        const QString stored_text = derived.value.toString();
        require(stored_text == (derived.consent ? QLatin1String("true") : QLatin1String("false")));
        require(consent::consent_from_stored(QVariant(stored_text)) == derived.consent);
    }
    return 0;
}
