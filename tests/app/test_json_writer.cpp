// SPDX-License-Identifier: MIT
// The request body writer: exact bytes for each kind of value, and the values
// it refuses.

#include "app/json_writer.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Pins down the bytes that json::write produces and the values for which it returns no result.
// This helper wraps a json::Object in a QVariant, so that objects can sit in lists, in other
// objects and in the test tables. The data functions fill those tables, and the matching tests run
// each row through the QVariant overload and, where the row holds an object, through the
// json::Object overload as well. The last test edits an object with set_member and reads the
// outcome back through json::write.
QVariant object(const json::Object& members)
{
    return QVariant::fromValue(members);
}

} // namespace

class TestJsonWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writes_exact_bytes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("expected");

        const json::Object params{
            {QStringLiteral("app_name"), QStringLiteral("Orvalis")},
            {QStringLiteral("app_version"), QStringLiteral("1.0.0")},
            {QStringLiteral("timestamp_micros"), qint64(1700000000000000)},
        };
        const json::Object event{
            {QStringLiteral("name"), QStringLiteral("app_start")}, {QStringLiteral("params"), object(params)}};
        // Fixes the layout: one blank after each comma and colon, no line breaks, and the
        // timestamp as plain digits without an exponent.
        QTest::newRow("request body")
            << object({{QStringLiteral("client_id"), QStringLiteral("x")},
                   {QStringLiteral("events"), QVariantList{object(event)}}})
            << QByteArray(R"({"client_id": "x", "events": [{"name": "app_start", "params": {"app_name": "Orvalis", )"
                          R"("app_version": "1.0.0", "timestamp_micros": 1700000000000000}}]})");

        // The names are deliberately out of alphabetical order, so a writer that sorted them would
        // fail here.
        QTest::newRow("members keep their order")
            << object({{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}, {QStringLiteral("c"), 3}})
            << QByteArray(R"({"b": 1, "a": 2, "c": 3})");
        QTest::newRow("empty object") << object({}) << QByteArray("{}");
        QTest::newRow("empty list") << QVariant(QVariantList()) << QByteArray("[]");
        QTest::newRow("nesting") << QVariant(
            QVariantList{1, QVariantList{2, QStringLiteral("x")}, object({{QStringLiteral("k"), QVariantList()}})})
                                 << QByteArray(R"([1, [2, "x"], {"k": []}])");
        // A QStringList is a different metatype from QVariantList and needs its own handling in
        // the writer.
        QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
                                     << QByteArray(R"(["a", "b"])");

        // An invalid QVariant and one holding nullptr both become null.
        QTest::newRow("null") << QVariant() << QByteArray("null");
        QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << QByteArray("null");
        QTest::newRow("true") << QVariant(true) << QByteArray("true");
        QTest::newRow("false") << QVariant(false) << QByteArray("false");

        QTest::newRow("zero") << QVariant(0) << QByteArray("0");
        QTest::newRow("negative int") << QVariant(-42) << QByteArray("-42");
        // A double holds integers exactly only up to 2^53, so a detour through double would change
        // the last digits of this value.
        QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max()) << QByteArray("9223372036854775807");
        QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                                   << QByteArray("-9223372036854775808");
        // Read as signed, this value would come out as -1.
        QTest::newRow("uint64 max") << QVariant(std::numeric_limits<quint64>::max())
                                    << QByteArray("18446744073709551615");
        // Above the int maximum of 2147483647; taken as a signed 32-bit number it would be written
        // as -294967296.
        QTest::newRow("uint") << QVariant(4000000000u) << QByteArray("4000000000");

        QTest::newRow("half") << QVariant(0.5) << QByteArray("0.5");
        QTest::newRow("a tenth") << QVariant(0.1) << QByteArray("0.1");
        QTest::newRow("negative") << QVariant(-2.75) << QByteArray("-2.75");
        QTest::newRow("large") << QVariant(1e300) << QByteArray("1e+300");
        // Sixteen digits are the shortest text that reads back as the same double.
        QTest::newRow("a third") << QVariant(1.0 / 3) << QByteArray("0.3333333333333333");
        // Widened to double, 0.1f is about 0.10000000149, so the expected text requires the
        // shortest form for a float.
        QTest::newRow("float a tenth") << QVariant(0.1f) << QByteArray("0.1");

        // The slash and the apostrophe need no escape in JSON and stay as they are.
        QTest::newRow("plain string") << QVariant(QStringLiteral("abc /'")) << QByteArray("\"abc /'\"");
        QTest::newRow("empty string") << QVariant(QString()) << QByteArray(R"("")");
        QTest::newRow("named escapes") << QVariant(QStringLiteral("\"\\\n\r\t\b\f"))
                                       << QByteArray("\"\\\"\\\\\\n\\r\\t\\b\\f\"");
        QTest::newRow("other control characters")
            << QVariant(QString::fromLatin1("\x01\x1f\x0b") + QChar(0)) << QByteArray(R"("\u0001\u001f\u000b\u0000")");
        // 0x7f is neither below 0x20 nor outside ASCII, so it is written raw.
        QTest::newRow("delete stays") << QVariant(QString::fromLatin1("\x7f")) << QByteArray("\"\x7f\"");
        QTest::newRow("accented letter") << QVariant(QStringLiteral("caf\u00e9")) << QByteArray(R"("caf\u00e9")");
        QTest::newRow("lower-case hex") << QVariant(QStringLiteral("\u20ac\ufeff\u00ff"))
                                        << QByteArray(R"("\u20ac\ufeff\u00ff")");
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give d83d and its lower ten,
        // 0x200, give de00.
        QTest::newRow("beyond U+FFFF as a surrogate pair")
            << QVariant(QString::fromUcs4(U"a\U0001F600b")) << QByteArray(R"("a\ud83d\ude00b")");
        // Member names go through the same escaping as string values.
        QTest::newRow("escaped member name")
            << object({{QStringLiteral("n\u00e4me\""), 1}}) << QByteArray("{\"n\\u00e4me\\\"\": 1}");
    }

    void writes_exact_bytes()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, expected);

        const std::optional<QByteArray> written = json::write(value);
        QVERIFY(written.has_value());
        QCOMPARE(*written, expected);
        // Objects can also be passed without the QVariant wrapper; both overloads must give the
        // same bytes.
        if (value.metaType() == QMetaType::fromType<json::Object>()) {
            const std::optional<QByteArray> direct = json::write(value.value<json::Object>());
            QVERIFY(direct.has_value());
            QCOMPARE(*direct, expected);
        }
    }

    void refuses_what_json_cannot_hold_data()
    {
        QTest::addColumn<QVariant>("value");

        QTest::newRow("NaN") << QVariant(std::nan(""));
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("minus infinity") << QVariant(-std::numeric_limits<double>::infinity());
        QTest::newRow("float NaN") << QVariant(std::numeric_limits<float>::quiet_NaN());
        // A QVariantMap is refused even though it pairs names with values: objects have to come as
        // json::Object.
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}});
        QTest::newRow("byte array") << QVariant(QByteArray("a"));
        QTest::newRow("date-time") << QVariant(QDateTime::fromSecsSinceEpoch(0));
        // One bad value at any depth makes the whole result empty, rather than leaving a gap or a
        // partial text.
        QTest::newRow("NaN deep inside") << object({{QStringLiteral("ok"), 1},
            {QStringLiteral("events"), QVariantList{object({{QStringLiteral("v"), std::nan("")}})}}});
        QTest::newRow("unsupported in a list") << QVariant(QVariantList{1, QVariant(QSize(1, 1))});
    }

    void refuses_what_json_cannot_hold()
    {
        QFETCH(QVariant, value);
        QVERIFY(!json::write(value).has_value());
        if (value.metaType() == QMetaType::fromType<json::Object>())
            QVERIFY(!json::write(value.value<json::Object>()).has_value());
    }

    void set_member_replaces_in_place_or_appends()
    {
        json::Object members{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}};

        json::set_member(members, QStringLiteral("b"), QStringLiteral("two"));
        json::set_member(members, QStringLiteral("d"), 4);
        // Setting an invalid QVariant keeps the member and writes it as null; it does not remove
        // it.
        json::set_member(members, QStringLiteral("a"), QVariant());

        // Replaced members stay where they were, b second and a first, while the new d goes to the
        // end.
        QCOMPARE(*json::write(members), QByteArray(R"({"a": null, "b": "two", "c": 3, "d": 4})"));
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "test_json_writer.moc"
