// SPDX-License-Identifier: MIT
// The buttons' names kept on this computer for each keyboard: found again
// by the keyboard's identity, forgotten when emptied, and a store that holds
// something else (edited by hand, or by another program) read without harm.

#include "device/remembered_names.h"
#include "support/test_support.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

KeyboardIdentity keyboard(const QString& serial, const QString& location = QString())
{
    return KeyboardIdentity{.vendor_id = 0x1209, .product_id = 0xa1b2, .serial_number = serial, .location = location};
}

QStringList listed(const protocol::ButtonNames& names)
{
    return QStringList(names.cbegin(), names.cend());
}

protocol::ButtonNames names_of(const QStringList& names)
{
    protocol::ButtonNames made;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        made[std::size_t(i)] = names.value(i);
    return made;
}

QSettings store_settings()
{
    return QSettings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
}

} // namespace

class TestRememberedNames : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings_;

private Q_SLOTS:
    void init() { store_settings().clear(); }

    void identity_text()
    {
        QCOMPARE(remembered_names::identity_text(keyboard("ORV-0001")), QStringLiteral("1209:a1b2 serial ORV-0001"));
        QCOMPARE(remembered_names::identity_text(keyboard(QString(), "1-3")), QStringLiteral("1209:a1b2 at 1-3"));
    }

    // Each keyboard has its own names, wherever it sits; a serial number
    // that holds the store's separators is kept as it is.
    void each_keyboard_its_own()
    {
        const KeyboardIdentity first = keyboard("ORV-0001");
        const KeyboardIdentity odd = keyboard("a/b\\c=d;e,f");
        const KeyboardIdentity socket = keyboard(QString(), "1-3");
        remembered_names::store(first, names_of({"Mute", "", "Copy"}));
        remembered_names::store(odd, names_of({"", "Odd"}));
        remembered_names::store(socket, names_of({"", "", "", "Grüße 日本"}));

        QCOMPARE(listed(remembered_names::load(first)), (QStringList{"Mute", "", "Copy", ""}));
        QCOMPARE(listed(remembered_names::load(odd)), (QStringList{"", "Odd", "", ""}));
        QCOMPARE(listed(remembered_names::load(socket)), (QStringList{"", "", "", "Grüße 日本"}));
        QCOMPARE(listed(remembered_names::load(keyboard("ORV-0002"))), QStringList(protocol::BUTTON_COUNT));
        QCOMPARE(listed(remembered_names::load(keyboard(QString(), "1-4"))), QStringList(protocol::BUTTON_COUNT));

        // Replaced whole, and forgotten when emptied.
        remembered_names::store(first, names_of({"", "Paste"}));
        QCOMPARE(listed(remembered_names::load(first)), (QStringList{"", "Paste", "", ""}));
        remembered_names::store(odd, {});
        QCOMPARE(listed(remembered_names::load(odd)), QStringList(protocol::BUTTON_COUNT));
        QCOMPARE(listed(remembered_names::load(socket)), (QStringList{"", "", "", "Grüße 日本"}));
    }

    // The keyboards named last are kept; the oldest go.
    void only_the_latest_keyboards_are_kept()
    {
        for (int i = 0; i <= remembered_names::MAX_KEYBOARDS; ++i)
            remembered_names::store(keyboard(QString::number(i)), names_of({QStringLiteral("Pad %1").arg(i)}));
        QCOMPARE(remembered_names::load(keyboard("0"))[0], QString());
        QCOMPARE(remembered_names::load(keyboard("1"))[0], QStringLiteral("Pad 1"));
        QCOMPARE(remembered_names::load(keyboard("16"))[0], QStringLiteral("Pad 16"));
        // Named again, an old one comes to the front.
        remembered_names::store(keyboard("1"), names_of({"Again"}));
        remembered_names::store(keyboard("17"), names_of({"Pad 17"}));
        QCOMPARE(remembered_names::load(keyboard("1"))[0], QStringLiteral("Again"));
        QCOMPARE(remembered_names::load(keyboard("2"))[0], QString());
    }

    // Values that are not names a file could carry are ignored one by one;
    // a size that is not a number, or far too large, reads nothing more.
    void bad_stored_values_are_ignored()
    {
        {
            QSettings settings = store_settings();
            settings.setValue("button_names/size", 3);
            settings.setValue("button_names/1/keyboard", "1209:a1b2 serial ORV-0001");
            settings.setValue("button_names/1/name1", "Mute");
            settings.setValue("button_names/1/name2", "two\nlines");
            settings.setValue("button_names/1/name3", QStringList{"a", "list"});
            settings.setValue("button_names/1/name4", QString(41, u'x'));
            settings.setValue("button_names/2/keyboard", 42);
            settings.setValue("button_names/2/name1", "No keyboard");
            settings.setValue("button_names/3/name1", "Nor here");
        }
        QCOMPARE(listed(remembered_names::load(keyboard("ORV-0001"))), (QStringList{"Mute", "", "", ""}));
        // Storing another keyboard keeps what was readable, and drops the rest.
        remembered_names::store(keyboard("ORV-0002"), names_of({"Two"}));
        QCOMPARE(listed(remembered_names::load(keyboard("ORV-0001"))), (QStringList{"Mute", "", "", ""}));
        QCOMPARE(store_settings().value("button_names/size").toInt(), 2);

        for (const QVariant& size : {QVariant("many"), QVariant(-5), QVariant(2000000000)}) {
            store_settings().setValue("button_names/size", size);
            QCOMPARE(remembered_names::load(keyboard("ORV-0001"))[0], size.toInt() > 0 ? "Mute" : "");
        }
    }
};

QTEST_GUILESS_MAIN(TestRememberedNames)
#include "test_remembered_names.moc"
