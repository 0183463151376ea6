// SPDX-License-Identifier: MIT
// Whether a rule for the person at the seat can help a refused port, the
// command that writes it, and what the end of that command means.

#include "device/device_access.h"

#include <QtTest>

using port_findings::Finding;
using port_findings::Kind;

// QTest keeps the columns of a data table as QVariant, so the types given to addColumn and QFETCH
// below are made known to the meta-type system here, at global scope and before their first use.
// Declaring Finding also covers QList<Finding>.
Q_DECLARE_METATYPE(device_access::Unavailable)
Q_DECLARE_METATYPE(device_access::Context)
Q_DECLARE_METATYPE(PortInfo)
Q_DECLARE_METATYPE(Finding)

namespace {

// Starts from a bare port and adds the USB identity. Setting has_usb_ids is what tells this port
// from the plain bare_port("/dev/ttyS0") used below, for which the answer has to be NoUsbIds.
PortInfo usb_keyboard(const QString& serial = QStringLiteral("ORV-0001"))
{
    PortInfo port = bare_port(QStringLiteral("/dev/ttyACM0"));
    port.vendor_id = 0x1209;
    // The leading zeros matter: the_command expects this number as "00b2", so formatting that
    // dropped the padding to four digits would fail there.
    port.product_id = 0x00b2;
    port.has_usb_ids = true;
    port.serial_number = serial;
    return port;
}

// Nothing stands in the way in this context: a session at the seat, pkexec and the helper. The
// rows below use it whole or with one thing taken away. The values go in by position and so depend
// on the order of the members in Context.
const device_access::Context EVERYTHING{
    true, QStringLiteral("/usr/bin/pkexec"), QString::fromLatin1(device_access::HELPER_PATH)};

// The sentence is the same for each kind and the last member stays empty, so findings made here
// differ in nothing but their kind.
Finding of_kind(Kind kind)
{
    return {kind, QStringLiteral("sentence"), {}};
}

} // namespace

class TestDeviceAccess : public QObject {
    Q_OBJECT

private slots:
    void when_it_can_help_data()
    {
        using device_access::Unavailable;
        QTest::addColumn<PortInfo>("port");
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<device_access::Context>("context");
        QTest::addColumn<bool>("offered");
        // Compared only in rows that expect no offer. In the rows with an offer the value merely
        // fills the column.
        QTest::addColumn<Unavailable>("why_not");
        const QList<Finding> not_in_group{of_kind(Kind::NotInGroup)};
        // Copies EVERYTHING and applies the change to the copy, so such a row lacks exactly one
        // thing and the shared constant stays whole for the next row.
        auto without = [](auto change) {
            device_access::Context context = EVERYTHING;
            change(context);
            return context;
        };
        QTest::newRow("not in the device's group")
            << usb_keyboard() << not_in_group << EVERYTHING << true << Unavailable::NotRefused;
        QTest::newRow("in the group, but not in this session")
            << usb_keyboard() << QList<Finding>{of_kind(Kind::GroupNotInSession)} << EVERYTHING << true
            << Unavailable::NotRefused;
        // The finding that can be helped comes second here, so decide has to look past the first
        // entry of the list.
        QTest::newRow("only the owner may open it")
            << usb_keyboard() << QList<Finding>{of_kind(Kind::ModemManager), of_kind(Kind::OwnerOnly)} << EVERYTHING
            << true << Unavailable::NotRefused;
        // From here to the row "missing" the context lacks nothing and the port has its USB IDs.
        // The missing offer can therefore only come from the kind of the finding.
        QTest::newRow("held by another program") << usb_keyboard() << QList<Finding>{of_kind(Kind::HeldByProcess)}
                                                 << EVERYTHING << false << Unavailable::NotRefused;
        QTest::newRow("refused by something the mode does not show")
            << usb_keyboard() << QList<Finding>{of_kind(Kind::AccessRefused)} << EVERYTHING << false
            << Unavailable::NotRefused;
        QTest::newRow("missing") << usb_keyboard() << QList<Finding>{of_kind(Kind::Missing)} << EVERYTHING << false
                                 << Unavailable::NotRefused;
        // The same finding leads to an offer for the USB keyboard in the first row, so the port's
        // missing IDs alone turn the answer.
        QTest::newRow("a built-in port") << bare_port(QStringLiteral("/dev/ttyS0")) << not_in_group << EVERYTHING
                                         << false << Unavailable::NoUsbIds;
        // The parameter has to be a reference: taken by value, the lambda would change a copy of
        // its own and the row would run with the full context.
        QTest::newRow("a remote session")
            << usb_keyboard() << not_in_group << without([](auto& c) { c.seat_session = false; }) << false
            << Unavailable::NoSeat;
        QTest::newRow("no pkexec") << usb_keyboard() << not_in_group << without([](auto& c) { c.pkexec.clear(); })
                                   << false << Unavailable::NoPkexec;
        QTest::newRow("no helper") << usb_keyboard() << not_in_group << without([](auto& c) { c.helper.clear(); })
                                   << false << Unavailable::NoHelper;
    }

    void when_it_can_help()
    {
        QFETCH(PortInfo, port);
        QFETCH(QList<Finding>, findings);
        QFETCH(device_access::Context, context);
        QFETCH(bool, offered);
        QFETCH(device_access::Unavailable, why_not);
        const device_access::Decision decision = device_access::decide(port, findings, context);
        QCOMPARE(decision.offer.has_value(), offered);
        if (!offered) {
            QCOMPARE(decision.unavailable, why_not);
            // Every reason used in the table needs a text, NotRefused included, as the rows
            // without a missing part check.
            QVERIFY(!device_access::unavailable_text(why_not).isEmpty());
        }
    }

    void the_command_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("arguments");
        // The arguments common to all rows, with the helper's own path first, because pkexec takes
        // the program to run as its first argument. 0x1209 and 0x00b2 become four hex digits
        // without a prefix.
        const QStringList ids{QString::fromLatin1(device_access::HELPER_PATH), "--vendor", "1209", "--product", "00b2"};
        QTest::newRow("with its serial number") << "ORV-0001" << ids + QStringList{"--serial", "ORV-0001"};
        // Without a serial number the pair is left out altogether; the helper is not given
        // --serial with an empty value.
        QTest::newRow("without one") << "" << ids;
        // A serial number the helper would refuse leaves the rule to the IDs.
        QTest::newRow("with one the helper refuses") << "A\"B" << ids;
        QTest::newRow("with one beyond ASCII") << "Ä1" << ids;
        // udev's listing writes '_' for a blank, which the device's own has.
        QTest::newRow("with one that udev changed") << "AB_12" << ids;
    }

    void the_command()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, arguments);
        const auto decision = device_access::decide(usb_keyboard(serial), {of_kind(Kind::NotInGroup)}, EVERYTHING);
        // Ends the test here if there is no offer, since the lines below dereference the optional.
        QVERIFY(decision.offer);
        QCOMPARE(decision.offer->program, QStringLiteral("/usr/bin/pkexec"));
        QCOMPARE(decision.offer->arguments, arguments);
        // The finding made from the offer names a different command: the orvalisctl line a person
        // can type, not the pkexec call with its arguments.
        const Finding finding = device_access::offer_finding(QStringLiteral("/dev/ttyACM0"), *decision.offer);
        QCOMPARE(finding.kind, Kind::AccessOffered);
        QCOMPARE(finding.command, QStringLiteral("orvalisctl doctor --fix /dev/ttyACM0"));
        QVERIFY(finding.sentence.contains(QStringLiteral("Allow Access...")));
        QVERIFY(finding.sentence.contains(QStringLiteral("USB ID 1209:00b2")));
    }

    // Each row gives how the command ended and what it printed, then the result and the exact
    // message expected. Result goes through the table as an int, so it needs no meta-type
    // declaration.
    void outcomes_data()
    {
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        using device_access::Result;
        QTest::newRow("allowed") << 0 << false << "orvalis-allow-device: wrote /etc/udev/rules.d/x.rules\n"
                                 << int(Result::Allowed)
                                 << "Access allowed: the person at this computer may use this keyboard.";
        const QString declined = "Access was not allowed: the password was not given or not accepted. Nothing changed.";
        // 126 is the status pkexec itself returns when the dialog is dismissed or the
        // authorization is not given, so the helper has not run.
        QTest::newRow("password refused or dialog cancelled")
            << 126 << false << "" << int(Result::Declined) << declined;
        // pkexec also uses 127 for its own errors. The text it printed is not quoted in the
        // message, unlike the helper's output in the rows below.
        QTest::newRow("no one to ask")
            << 127 << false << "Error getting authority\n"
            << int(Result::Declined)
            << "Access was not allowed: no one could be asked for an administrator's password (polkit may not be "
               "running). Nothing changed.";
        // Of the two lines only the second is quoted, without the leading "orvalis-allow-device: "
        // and the line feed. The first line reports the success that the message already states.
        QTest::newRow("udev not told")
            << 4 << false
            << "orvalis-allow-device: wrote x\norvalis-allow-device: udev did not reload its rules: the change "
               "takes effect when udev next starts\n"
            << int(Result::Pending)
            << "The access rule is in place, but udev has not applied it yet (udev did not reload its rules: the "
               "change takes effect when udev next starts). Unplug the keyboard and plug it in again.";
        QTest::newRow("rule not written")
            << 3 << false << "orvalis-allow-device: cannot write /etc/udev/rules.d/x: Read-only file system\n"
            << int(Result::Failed)
            << "Allowing access failed (cannot write /etc/udev/rules.d/x: Read-only file system). Nothing changed.";
        // With no output to quote, the exit status takes its place between the brackets.
        QTest::newRow("silent failure") << 1 << false << "" << int(Result::Failed)
                                        << "Allowing access failed (exit status 1). Nothing changed.";
        // The exit code is 0 as in the row "allowed", so the crash flag has to be looked at before
        // the code.
        QTest::newRow("crashed") << 0 << true << "" << int(Result::Failed)
                                 << "Allowing access failed: the helper did not finish. Nothing changed.";
    }

    void outcomes()
    {
        QFETCH(int, exit_code);
        QFETCH(bool, crashed);
        QFETCH(QString, output);
        QFETCH(int, result);
        QFETCH(QString, message);
        const device_access::Outcome outcome = device_access::outcome_of(exit_code, crashed, output);
        QCOMPARE(int(outcome.result), result);
        QCOMPARE(outcome.message, message);
    }
};

// Runs with a QCoreApplication only: nothing here needs widgets, so the test needs no display
// either.
QTEST_GUILESS_MAIN(TestDeviceAccess)
#include "test_device_access.moc"
