// SPDX-License-Identifier: MIT
// The .env reader: arbitrary file content.
// Properties: every entry has a well-formed key and comes from a line of the
// file; a value written in single quotes, or in double quotes with escapes,
// reads back unchanged.

#include "app/dotenv.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

using fuzz::require;

namespace {

QString double_quoted(const QString& value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    return out + u'"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QRegularExpression key_form(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));

    const QList<dotenv::Entry> entries = dotenv::parse(bytes);
    const QString text = QString::fromUtf8(bytes);
    require(entries.size() <= text.count(u'\n') + 1);
    for (const dotenv::Entry& entry : entries) {
        require(key_form.match(entry.first).hasMatch());
        require(text.contains(entry.first));
    }

    // Round trips of the input's text as a value.
    QString value = text;
    value.remove(QChar(0)).remove(u'\r');
    const QString single = QString(value).remove(u'\'').remove(u'\n');
    const QList<dotenv::Entry> a = dotenv::parse(QStringLiteral("A='%1'\n").arg(single).toUtf8());
    require(a.size() == 1 && a[0].second == single);
    const QList<dotenv::Entry> b = dotenv::parse((QStringLiteral("export B=") + double_quoted(value) + u'\n').toUtf8());
    require(b.size() == 1 && b[0].first == QStringLiteral("B") && b[0].second == value);
    return 0;
}
