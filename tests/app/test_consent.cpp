// SPDX-License-Identifier: MIT
// How a stored consent answer reads back.

#include "app/consent.h"

#include <QStringList>
#include <QVariantMap>
#include <QtTest>

// Checks which stored QVariant values count as consent, by feeding each row of the data table to
// consent_from_stored. Text counts only when it is "true" in any letter case, numbers count when
// they are not zero, and lists and maps count when they are not empty. An absent value means no
// consent.
class TestConsent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_stored_value_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("consent");

        QTest::newRow("nothing stored") << QVariant() << false;

        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("text TRUE") << QVariant(QStringLiteral("TRUE")) << true;
        QTest::newRow("text True") << QVariant(QStringLiteral("True")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        // Text is not converted to a number: "1" is refused although the int 1 further down is
        // accepted.
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << false;
        QTest::newRow("empty text") << QVariant(QString()) << false;
        // Blanks are not trimmed before the comparison.
        QTest::newRow("text with blanks") << QVariant(QStringLiteral(" true")) << false;

        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;

        QTest::newRow("int 0") << QVariant(0) << false;
        QTest::newRow("int 1") << QVariant(1) << true;
        // Any non-zero number counts, negative ones and fractions such as 0.25 included.
        QTest::newRow("int -1") << QVariant(-1) << true;
        QTest::newRow("int64 2^40") << QVariant(qint64(1) << 40) << true;
        QTest::newRow("double 0") << QVariant(0.0) << false;
        QTest::newRow("double 0.25") << QVariant(0.25) << true;

        QTest::newRow("empty list") << QVariant(QVariantList()) << false;
        // Only the length matters: one element is enough, even if that element is false or, as in
        // the next row, an empty string.
        QTest::newRow("list") << QVariant(QVariantList{false}) << true;
        QTest::newRow("string list") << QVariant(QStringList{QString()}) << true;
        QTest::newRow("empty string list") << QVariant(QStringList()) << false;
        QTest::newRow("empty map") << QVariant(QVariantMap()) << false;
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 0}}) << true;
    }

    void reads_stored_value()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, consent);
        QCOMPARE(consent::consent_from_stored(stored), consent);
    }
};

QTEST_GUILESS_MAIN(TestConsent)
#include "test_consent.moc"
