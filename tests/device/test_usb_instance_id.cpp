// SPDX-License-Identifier: MIT
// What Windows device IDs say about the USB device behind a port: instance
// and hardware IDs as Windows shows them for real devices, and IDs that are
// not USB or not well formed, which must say nothing.

#include "device/usb_instance_id.h"

#include <QtTest>

// Feeds Windows device ID strings to parse_usb_instance_id and compares six fields of each result
// with the values expected. Qt Test pairs the two slots by name: parse_data fills a table, then
// parse runs once for each row. They share only the column names, types and order, so a new case
// needs just a new row.
class TestUsbInstanceId : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        // QFETCH in parse looks columns up by these names and types, so a change here must be made
        // there too. Each row must stream its values in this order.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("has_usb_ids");
        QTest::addColumn<int>("vendor_id");
        QTest::addColumn<int>("product_id");
        QTest::addColumn<int>("interface_number");
        QTest::addColumn<QString>("serial_number");
        QTest::addColumn<bool>("is_usb_device");

        // QCOMPARE treats a null and an empty QString as equal, so either passes for a missing
        // serial number.
        const QString none;
        // The keyboard, as a whole device and as interface 0 of a composite
        // device, where the serial number is on the parent.
        QTest::newRow("device with serial")
            << R"(USB\VID_1209&PID_A1B2\ORV-0001)" << true << 0x1209 << 0xa1b2 << -1 << "ORV-0001" << true;
        // The ampersands in the instance part mark it as made up, so no serial number is expected.
        // MI_00 gives interface 0, which is why -1 has to stand for no interface.
        QTest::newRow("composite interface, made-up instance")
            << R"(USB\VID_1209&PID_A1B2&MI_00\6&2C8F3A1&0&0000)" << true << 0x1209 << 0xa1b2 << 0 << none << false;
        QTest::newRow("second interface")
            << R"(USB\VID_2E8A&PID_000A&MI_02\6&3A2B1C4D&0&0002)" << true << 0x2e8a << 0x000a << 2 << none << false;
        QTest::newRow("long hexadecimal serial") << R"(USB\VID_2341&PID_0043\85736323838351F0F0E1)" << true << 0x2341
                                                 << 0x0043 << -1 << "85736323838351F0F0E1" << true;
        // Still a whole device: is_usb_device does not depend on having a serial number.
        QTest::newRow("no serial: Windows made one up")
            << R"(USB\VID_1A86&PID_7523\5&20A3A1A4&0&3)" << true << 0x1a86 << 0x7523 << -1 << none << true;
        QTest::newRow("short serial") << R"(USB\VID_10C4&PID_EA60\0001)" << true << 0x10c4 << 0xea60 << -1 << "0001"
                                      << true;
        QTest::newRow("lower-case enumerator and digits") << R"(usb\vid_2e8a&pid_000a\E660583883724A2E)" << true
                                                          << 0x2e8a << 0x000a << -1 << "E660583883724A2E" << true;

        // FTDI's driver: the chip's serial number with the channel letter
        // added; the USB device above it has the plain serial number.
        QTest::newRow("FTDI channel A") << R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)" << true << 0x0403 << 0x6001
                                        << 0 << "A50285BI" << false;
        // The last letter is split off: FT4ZS6I4B gives serial number FT4ZS6I4 and, as B follows
        // A, interface 1.
        QTest::newRow("FTDI channel B") << R"(FTDIBUS\VID_0403+PID_6010+FT4ZS6I4B\0000)" << true << 0x0403 << 0x6010
                                        << 1 << "FT4ZS6I4" << false;
        QTest::newRow("FTDI's USB device")
            << R"(USB\VID_0403&PID_6001\A50285BI)" << true << 0x0403 << 0x6001 << -1 << "A50285BI" << true;
        // With a made-up instance there is no channel letter to read, so the interface stays -1.
        QTest::newRow("FTDI without a serial number")
            << R"(FTDIBUS\VID_0403+PID_6001+6&2A4C6C3&0&2\0000)" << true << 0x0403 << 0x6001 << -1 << none << false;

        // Hardware IDs: the same fields, no instance part.
        QTest::newRow("hardware ID with revision")
            << R"(USB\VID_1209&PID_A1B2&REV_0100)" << true << 0x1209 << 0xa1b2 << -1 << none << false;
        QTest::newRow("hardware ID of an interface")
            << R"(USB\VID_1209&PID_A1B2&REV_0100&MI_00)" << true << 0x1209 << 0xa1b2 << 0 << none << false;
        // Here COMPORT comes before the IDs and & separates them, not +.
        QTest::newRow("FTDI hardware ID")
            << R"(FTDIBUS\COMPORT&VID_0403&PID_6001)" << true << 0x0403 << 0x6001 << -1 << none << false;

        // Not USB: nothing to say.
        QTest::newRow("built-in port") << R"(ACPI\PNP0501\1)" << false << 0 << 0 << -1 << none << false;
        // VID and PID occur in the text, but under another enumerator they must not count.
        QTest::newRow("Bluetooth serial link")
            << R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_VID&0001005D_PID&0223\8&2A1B3C4D&0&001A7DDA7113_C00000000)"
            << false << 0 << 0 << -1 << none << false;
        QTest::newRow("root hub") << R"(USB\ROOT_HUB30\4&1C2F0B2&0&0)" << false << 0 << 0 << -1 << none << false;
        QTest::newRow("virtual port") << R"(ROOT\PORTS\0000)" << false << 0 << 0 << -1 << none << false;

        // Not well formed.
        QTest::newRow("empty") << "" << false << 0 << 0 << -1 << none << false;
        QTest::newRow("no enumerator") << R"(\VID_1209&PID_A1B2\ORV-0001)" << false << 0 << 0 << -1 << none << false;
        QTest::newRow("not hexadecimal") << R"(USB\VID_12G9&PID_A1B2\ORV-0001)" << false << 0 << 0 << -1 << none
                                         << false;
        // "0x12" is four characters long, and Qt's base 16 conversions accept the prefix, so
        // neither a length check nor the conversion alone would refuse it.
        QTest::newRow("0x is not a digit")
            << R"(USB\VID_0x12&PID_A1B2\ORV-0001)" << false << 0 << 0 << -1 << none << false;
        QTest::newRow("too many digits") << R"(USB\VID_12090&PID_A1B2\ORV-0001)" << false << 0 << 0 << -1 << none
                                         << false;
        // Half a pair counts as none: the vendor ID is expected as 0, not 0x1209.
        QTest::newRow("no product ID") << R"(USB\VID_1209\ORV-0001)" << false << 0 << 0 << -1 << none << false;
        QTest::newRow("empty instance") << R"(USB\VID_1209&PID_A1B2\)" << true << 0x1209 << 0xa1b2 << -1 << none
                                        << false;
        // The IDs still hold, but the serial number is left out rather than cut to "ORV".
        QTest::newRow("extra part") << R"(USB\VID_1209&PID_A1B2\ORV\0001)" << true << 0x1209 << 0xa1b2 << -1 << none
                                    << true;
        // Taking the channel letter from "A" would leave nothing, so neither serial number nor
        // channel is reported.
        QTest::newRow("FTDI serial too short")
            << R"(FTDIBUS\VID_0403+PID_6001+A\0000)" << true << 0x0403 << 0x6001 << -1 << none << false;
        QTest::newRow("separators only") << R"(\\\&&++)" << false << 0 << 0 << -1 << none << false;
    }

    void parse()
    {
        QFETCH(QString, id);
        QFETCH(bool, has_usb_ids);
        QFETCH(int, vendor_id);
        QFETCH(int, product_id);
        QFETCH(int, interface_number);
        QFETCH(QString, serial_number);
        QFETCH(bool, is_usb_device);

        const UsbInstanceId parsed = parse_usb_instance_id(id);
        QCOMPARE(parsed.has_usb_ids, has_usb_ids);
        // QCOMPARE wants the same type on both sides, hence the casts to the columns' int. A
        // failed comparison returns at once, so later fields of that row go unchecked.
        QCOMPARE(int(parsed.vendor_id), vendor_id);
        QCOMPARE(int(parsed.product_id), product_id);
        QCOMPARE(parsed.interface_number, interface_number);
        QCOMPARE(parsed.serial_number, serial_number);
        QCOMPARE(parsed.is_usb_device, is_usb_device);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestUsbInstanceId)
#include "test_usb_instance_id.moc"
