// SPDX-License-Identifier: MIT
// What a port's entry says, the identity a keyboard is remembered by, and how
// it is found again among the ports listed.

#include "device/port_identity.h"
#include "device/remembered_keyboard.h"
#include "support/test_support.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

namespace {

// Calls that differ only in the name give ports with the same IDs, serial number and socket, and
// so the same identity. Pass an empty serial number to get a keyboard that only its socket can
// tell apart.
PortInfo keyboard_on(const QString& name, const QString& serial = QStringLiteral("ORV-0001"),
    const QString& location = QStringLiteral("1-2"))
{
    return PortInfo{.name = name,
        .product = QStringLiteral("Four-Key Pad"),
        .maker = QStringLiteral("Taskeln"),
        .vendor_id = 0x1209,
        .product_id = 0xa1b2,
        .has_usb_ids = true,
        .serial_number = serial,
        .location = location};
}

const PortInfo built_in = bare_port(QStringLiteral("/dev/ttyS0"));

// The initialiser goes by position, so it depends on the order of PortInfo's members. Serial
// number and location stay empty, which leaves such a port without an identity even when it has
// USB IDs.
PortInfo usb_port(const QString& name, const QString& product, const QString& maker, quint16 vendor_id,
    quint16 product_id, bool has_usb_ids = true)
{
    return PortInfo{name, product, maker, vendor_id, product_id, has_usb_ids, QString(), QString()};
}

} // namespace

// The data table stores and fetches a PortInfo through its Qt meta type. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PortInfo)

class TestPortIdentity : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings_;

private Q_SLOTS:
    void entries_data()
    {
        QTest::addColumn<PortInfo>("port");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("details");
        // The socket, 1-2 here, is expected in neither the label nor the details.
        QTest::newRow("everything known")
            << keyboard_on(QStringLiteral("/dev/ttyACM0")) << "/dev/ttyACM0 - Four-Key Pad (Taskeln)"
            << "USB ID 1209:a1b2, serial number ORV-0001";
        QTest::newRow("nothing known: the bare name") << built_in << "/dev/ttyS0"
                                                      << "";
        // IDs are written as four hex digits with leading zeros: 0x0403 becomes 0403.
        QTest::newRow("maker only") << usb_port("COM3", QString(), "FTDI", 0x0403, 0x6001) << "COM3 - FTDI"
                                    << "USB ID 0403:6001";
        // With has_usb_ids false the zero IDs must not show up as 0000:0000, so the details are
        // empty.
        QTest::newRow("product, no serial number")
            << usb_port("COM7", "Four-Key Pad", QString(), 0, 0, false) << "COM7 - Four-Key Pad"
            << "";
    }

    void entries()
    {
        QFETCH(PortInfo, port);
        QFETCH(QString, label);
        QFETCH(QString, details);
        QCOMPARE(port_label(port), label);
        QCOMPARE(port_details(port), details);
    }

    // The serial number names the keyboard in any socket; without one, only
    // the socket does; without USB IDs there is nothing to know it by.
    void found_again()
    {
        const auto with_serial = identity_of(keyboard_on(QStringLiteral("/dev/ttyACM0")));
        QVERIFY(with_serial);
        QVERIFY(with_serial->location.isEmpty());
        // The port at index 1 shares the USB IDs but has another serial number, so the IDs alone
        // must not match. Index 2 matches although its name and socket are both new.
        const QList<PortInfo> elsewhere{built_in,
            keyboard_on(QStringLiteral("/dev/ttyACM1"), QStringLiteral("ORV-0002"), QStringLiteral("1-3")),
            keyboard_on(QStringLiteral("/dev/ttyACM3"), QStringLiteral("ORV-0001"), QStringLiteral("3-1.4"))};
        QCOMPARE(find_keyboard(elsewhere, with_serial), 2);

        const auto without_serial = identity_of(keyboard_on(QStringLiteral("/dev/ttyACM0"), QString()));
        QVERIFY(without_serial);
        QCOMPARE(without_serial->location, QStringLiteral("1-2"));
        // Both ports have the same IDs and a new name; only socket 1-2 picks out index 1.
        QCOMPARE(find_keyboard({keyboard_on(QStringLiteral("/dev/ttyACM5"), QString(), QStringLiteral("1-3")),
                                   keyboard_on(QStringLiteral("/dev/ttyACM6"), QString(), QStringLiteral("1-2"))},
                     without_serial),
            1);

        QVERIFY(!identity_of(built_in));
        // USB IDs without a serial number or a socket are not enough for an identity.
        QVERIFY(!identity_of(usb_port("/dev/ttyUSB0", QString(), QString(), 1, 2)));
        // The built-in port has no identity either, but two missing identities must not count as a
        // match.
        QCOMPARE(find_keyboard({built_in}, std::nullopt), -1);
        // Two ports with the same identity: neither is taken for the keyboard.
        QCOMPARE(
            find_keyboard({keyboard_on(QStringLiteral("/dev/ttyACM0")), keyboard_on(QStringLiteral("/dev/ttyACM1"))},
                with_serial),
            -1);
    }

    void stored_and_read_back()
    {
        const KeyboardIdentity with_serial{0x1209, 0xa1b2, "ORV-0001", QString()};
        remembered_keyboard::store(with_serial);
        QCOMPARE(remembered_keyboard::load(), with_serial);
        // A later keyboard without a serial number leaves none behind.
        const KeyboardIdentity by_socket{0x0403, 0x6001, QString(), "3-1.4"};
        // Stored over the first identity on purpose: a serial number left from it would be read
        // back together with the new IDs.
        remembered_keyboard::store(by_socket);
        QCOMPARE(remembered_keyboard::load(), by_socket);
        QSettings store(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
        QCOMPARE(store.value("keyboard/usb_id").toString(), QStringLiteral("0403:6001"));
        QVERIFY(!store.contains("keyboard/serial_number"));
    }

    // Whatever someone wrote into the store by hand is no keyboard.
    void unreadable_store_data()
    {
        QTest::addColumn<QVariant>("usb_id");
        QTest::addColumn<QString>("serial_number");
        // The rows up to the last give a usable serial number, so only the USB ID can be the
        // reason for the refusal.
        QTest::newRow("nothing") << QVariant() << "ORV-1";
        QTest::newRow("no colon") << QVariant("1209a1b2") << "ORV-1";
        QTest::newRow("too short") << QVariant("129:a1b2") << "ORV-1";
        QTest::newRow("not hex") << QVariant("12g9:a1b2") << "ORV-1";
        // Qt's own number parsing accepts a leading sign or blank, so this row and the next need a
        // check of each character.
        QTest::newRow("signed") << QVariant("+209:a1b2") << "ORV-1";
        QTest::newRow("spaced") << QVariant(" 209:a1b2") << "ORV-1";
        QTest::newRow("too long") << QVariant("1209:a1b2 ") << "ORV-1";
        QTest::newRow("a digit of another script") << QVariant(QString::fromUtf8("1209:a1b\u0662")) << "ORV-1";
        QTest::newRow("a number") << QVariant(4617) << "ORV-1";
        // The USB ID is well formed here; what is missing is anything to tell one such keyboard
        // from another.
        QTest::newRow("neither serial number nor location") << QVariant("1209:a1b2") << "";
    }

    void unreadable_store()
    {
        QFETCH(QVariant, usb_id);
        QFETCH(QString, serial_number);
        {
            // The whole group is removed first, so that nothing an earlier test or row stored can
            // complete the entry. The inner block destroys this QSettings, which writes its
            // changes out, before load() reads them.
            QSettings store(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
            store.remove("keyboard");
            store.setValue("keyboard/usb_id", usb_id);
            store.setValue("keyboard/serial_number", serial_number);
        }
        QCOMPARE(remembered_keyboard::load(), std::nullopt);
    }

    void extra_ports_are_bare()
    {
        // On Unix the joined text is "/tmp/kb:/dev/ttyACM0::/tmp/kb". The listed port, the empty
        // part and the repeat add nothing, so two ports become three.
        const QList<PortInfo> ports = merge_ports({keyboard_on(QStringLiteral("/dev/ttyACM0")), built_in},
            QStringList{"/tmp/kb", "/dev/ttyACM0", "", "/tmp/kb"}.join(QDir::listSeparator()));
        QCOMPARE(ports.size(), 3);
        // The entry from the system keeps its product when an extra port has the same name.
        QCOMPARE(ports[0].product, QStringLiteral("Four-Key Pad"));
        QCOMPARE(ports[2].name, QStringLiteral("/tmp/kb"));
        QVERIFY(!ports[2].has_usb_ids && ports[2].product.isEmpty());
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestPortIdentity)
#include "test_port_identity.moc"
