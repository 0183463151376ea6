// SPDX-License-Identifier: MIT
// orvalis-allow-device: the arguments it accepts and refuses, the rule's
// name and text, the USB devices it finds to trigger; then the real program
// against a temporary rules folder with a stand-in for udevadm that records
// its calls, and its polkit policy checked against polkit's format.

#include "device/device_access.h"
#include "setup/device_access_rule.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <string>
#include <variant>
#include <vector>

namespace rule = device_access_rule;

namespace {

// toStdString() encodes as UTF-8, so the parser sees bytes, not characters: the "Ä1" of a later
// row arrives as three bytes, two of them above the ASCII range. Line feeds and quotes pass
// through unchanged, since no shell takes part.
std::vector<std::string> words(const QStringList& list)
{
    std::vector<std::string> result;
    for (const QString& word : list)
        result.push_back(word.toStdString());
    return result;
}

// True only when the whole content went into the file; a failed write gives -1, which never equals
// the size. An existing file is overwritten, but missing parent folders are not created, so
// callers make them first.
bool write_file(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The placeholder keeps a file that cannot be opened apart from an empty one, and shows up
// readably in a failed comparison.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A stand-in for the helper's run: the rules folder, and a udevadm that
// writes each call's arguments as a line.
struct HelperRun {
    QTemporaryDir dir;
    // Only a path. The constructor does not create this folder, so its absence after a refusal
    // shows that the helper stopped before any file work.
    QString rules() const { return dir.filePath(QStringLiteral("rules")); }
    QString calls_file() const { return dir.filePath(QStringLiteral("udevadm-calls")); }

    HelperRun()
    {
        const QString udevadm = dir.filePath(QStringLiteral("udevadm"));
        // "$*" joins the arguments of one call with blanks, so a reload is recorded as the line
        // "control --reload". The record is found through the script's own path, and ">>" lets the
        // calls of several runs on one HelperRun add up.
        write_file(udevadm, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/udevadm-calls\"\n");
        // A newly written file is not executable, and the helper could not start it without this
        // step.
        QFile::setPermissions(udevadm, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Exit code and what the helper said.
    std::pair<int, QString> run(const QStringList& arguments, const QStringList& extra_environment = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A PKEXEC_UID inherited from whoever started the tests would make the helper ignore both
        // replacements below and work on the system's own rules folder.
        environment.remove(QStringLiteral("PKEXEC_UID"));
        environment.insert(QStringLiteral("ORVALIS_ALLOW_DEVICE_RULES_DIR"), rules());
        environment.insert(QStringLiteral("ORVALIS_ALLOW_DEVICE_UDEVADM"), dir.filePath(QStringLiteral("udevadm")));
        // Inserted last, so an entry here wins over the defaults above. The text is cut at the
        // first '=' only: "A=b=c" sets A to "b=c".
        for (const QString& entry : extra_environment)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process.setProcessEnvironment(environment);
        // One string holds both output channels, so a test that compares the whole of it also
        // shows that nothing else was said on either.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(test_support::built_program("orvalis-allow-device"), arguments);
        // False both when the time runs out and when the program could not be started. The -1
        // matches none of the exit codes the tests expect, so either case fails them.
        if (!process.waitForFinished(10000))
            return {-1, QStringLiteral("(did not finish)")};
        return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
    }

    // Hidden files are listed too, so a leftover whose name begins with a dot would show. A folder
    // that does not exist gives an empty list.
    QStringList rule_files() const { return QDir(rules()).entryList(QDir::Files | QDir::Hidden); }
    QStringList calls() const
    {
        // Without this test, the "(missing)" that read_file returns would be counted as one call.
        if (!QFileInfo::exists(calls_file()))
            return {};
        return QString::fromLocal8Bit(read_file(calls_file())).split(u'\n', Qt::SkipEmptyParts);
    }
};

} // namespace

// The tests share no state: those that start the program each make their own HelperRun, and the
// others work on values or on a temporary tree of their own. They can be run singly or in any
// order.
class TestDeviceAccessRule : public QObject {
    Q_OBJECT

private slots:
    void arguments_data()
    {
        // One text column serves both outcomes, so a row that should be refused but is accepted
        // fails with the request it produced, and the other way round.
        QTest::addColumn<QStringList>("arguments");
        // The request as "remove vendor product serial", or the refusal.
        QTest::addColumn<QString>("expected");
        // The longest length accepted. The "too long" row adds one more character to it, making
        // 127, so both sides of the limit are tested.
        const QString max_serial(126, u'S');
        // The expected text ends in a blank because the serial number, the last of the four parts,
        // is empty when none was given.
        QTest::newRow("IDs") << QStringList{"--vendor", "1209", "--product", "a1b2"} << "allow 1209 a1b2 ";
        QTest::newRow("IDs in capitals, kept in lower case")
            << QStringList{"--product", "A1B2", "--vendor", "ABCD"} << "allow abcd a1b2 ";
        QTest::newRow("with a serial number") << QStringList{"--vendor", "1209", "--product", "a1b2", "--serial",
            "ORV-0001"} << "allow 1209 a1b2 ORV-0001";
        QTest::newRow("a serial number with inner blanks and punctuation") << QStringList{"--vendor", "1209",
            "--product", "a1b2", "--serial", "A 1.b_2:c/#"} << "allow 1209 a1b2 A 1.b_2:c/#";
        QTest::newRow("the longest serial number") << QStringList{"--vendor", "1209", "--product", "a1b2", "--serial",
            max_serial} << "allow 1209 a1b2 " + max_serial;
        QTest::newRow("remove") << QStringList{"--remove", "--vendor", "1209", "--product", "a1b2"}
                                << "remove 1209 a1b2 ";

        const QString not_hex = "the value of --vendor is not four hexadecimal digits";
        QTest::newRow("three digits") << QStringList{"--vendor", "120", "--product", "a1b2"} << not_hex;
        QTest::newRow("five digits") << QStringList{"--vendor", "12090", "--product", "a1b2"} << not_hex;
        QTest::newRow("not hex") << QStringList{"--vendor", "12g9", "--product", "a1b2"} << not_hex;
        // Four characters long, like the path in the next row, so a check of the length alone
        // would let both through; the digits themselves have to be looked at.
        QTest::newRow("a prefix") << QStringList{"--vendor", "0x12", "--product", "a1b2"} << not_hex;
        QTest::newRow("a path for an ID") << QStringList{"--vendor", "../x", "--product", "a1b2"} << not_hex;
        QTest::newRow("an empty product") << QStringList{"--vendor", "1209", "--product", ""}
                                          << "the value of --product is not four hexadecimal digits";
        // Ends with the option's name, so each row below adds just the value under test.
        const QStringList ids{"--vendor", "1209", "--product", "a1b2", "--serial"};
        // Put into a rule unchecked, this value would give ATTRS{serial}=="A", RUN+="/bin/sh": the
        // quote closes the match, and the rest becomes a command that udev runs.
        QTest::newRow("a quote ends the rule's value")
            << ids + QStringList{"A\", RUN+=\"/bin/sh"}
            << "the value of --serial holds the character \", which udev rules treat as special";
        QTest::newRow("a single quote") << ids + QStringList{"A'B"}
                                        << "the value of --serial holds the character ', which udev rules treat as "
                                           "special";
        QTest::newRow("a backslash") << ids + QStringList{"A\\B"}
                                     << "the value of --serial holds the character \\, which udev rules treat as "
                                        "special";
        // udev compares values as shell-style patterns, so "*" would match a keyboard with any
        // serial number instead of one. The '|' in the next row would likewise match either of
        // two.
        QTest::newRow("a pattern") << ids + QStringList{"*"}
                                   << "the value of --serial holds the character *, which udev rules treat as special";
        QTest::newRow("alternatives") << ids + QStringList{"A|B"}
                                      << "the value of --serial holds the character |, which udev rules treat as "
                                         "special";
        QTest::newRow("a substitution") << ids + QStringList{"$env{HOME}"}
                                        << "the value of --serial holds the character $, which udev rules treat as "
                                           "special";
        // A line feed would end the rule and start another line in the file. The value also holds
        // quotes, but the refusal expected is the one for the line feed, which comes first.
        QTest::newRow("a line feed") << ids + QStringList{"A\nRUN+=\"x\""}
                                     << "the value of --serial holds a character that is not printable ASCII";
        QTest::newRow("beyond ASCII") << ids + QStringList{"Ä1"}
                                      << "the value of --serial holds a character that is not printable ASCII";
        QTest::newRow("a leading blank") << ids + QStringList{" A"}
                                         << "the value of --serial begins or ends with a blank";
        // Refused rather than taken as "no serial number": an empty serial in a Request stands for
        // that, and the rule would then cover every keyboard with these IDs.
        QTest::newRow("empty") << ids + QStringList{""} << "the value of --serial is empty";
        QTest::newRow("too long") << ids + QStringList{max_serial + "S"}
                                  << "the value of --serial is longer than 126 characters";

        // Expected after the refusals for absent options and unknown arguments. A missing value or
        // a repeated option is reported without it.
        const QString usage = "usage: orvalis-allow-device [--remove] --vendor VVVV --product PPPP [--serial SERIAL]";
        QTest::newRow("nothing") << QStringList{} << "--vendor and --product are both needed; " + usage;
        QTest::newRow("no product") << QStringList{"--vendor", "1209"}
                                    << "--vendor and --product are both needed; " + usage;
        QTest::newRow("a value missing") << QStringList{"--vendor", "1209", "--product"} << "--product needs a value";
        // The repetition is refused even though both values agree, so there is no question of
        // which one counts.
        QTest::newRow("an ID twice") << QStringList{"--vendor", "1209", "--vendor", "1209", "--product", "a1b2"}
                                     << "--vendor is given twice";
        // The command line offers no way to choose the folder; the tests redirect it through the
        // environment instead.
        QTest::newRow("a rules folder") << QStringList{"--vendor", "1209", "--product", "a1b2", "--dir", "/tmp"}
                                        << "unknown argument '--dir'; " + usage;
        QTest::newRow("rule text") << QStringList{"--vendor", "1209", "--product", "a1b2", "RUN+=\"/bin/sh\""}
                                   << "unknown argument 'RUN+=\"/bin/sh\"'; " + usage;
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const auto parsed = rule::parse_arguments(words(arguments));
        QString seen;
        // The arg() call with several strings replaces all places in one pass, so a '%' followed
        // by a digit inside a serial number would not be taken for another place to fill.
        if (const auto* request = std::get_if<rule::Request>(&parsed))
            seen = QStringLiteral("%1 %2 %3 %4")
                       .arg(request->remove ? "remove" : "allow", QString::fromStdString(request->vendor),
                           QString::fromStdString(request->product), QString::fromStdString(request->serial));
        else
            seen = QString::fromStdString(std::get<rule::Refusal>(parsed).message);
        QCOMPARE(seen, expected);
    }

    // Different serial numbers must give different names, or removing the rule of one keyboard
    // would take away another's. A character outside letters, digits and '-' becomes '_' and its
    // code as two lower-case hexadecimal digits.
    void file_names_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("no serial number") << ""
                                          << "70-orvalis-1209-a1b2.rules";
        QTest::newRow("letters, digits and '-' as they are") << "ORV-0001"
                                                             << "70-orvalis-1209-a1b2-ORV-0001.rules";
        // '_' itself is escaped, so that "A_2e" and "A." get different names.
        QTest::newRow("every other character escaped") << "A_2e"
                                                       << "70-orvalis-1209-a1b2-A_5f2e.rules";
        // '.' has the code 2e, so the name ends in "A_2e". The row above would end the same way if
        // its '_' (code 5f) were left as it is.
        QTest::newRow("a dot") << "A."
                               << "70-orvalis-1209-a1b2-A_2e.rules";
        QTest::newRow("a slash cannot leave the folder") << "../../x"
                                                         << "70-orvalis-1209-a1b2-_2e_2e_2f_2e_2e_2fx.rules";
        QTest::newRow("a blank") << "A B"
                                 << "70-orvalis-1209-a1b2-A_20B.rules";
    }

    void file_names()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        // The fields are given in the order remove, vendor, product, serial. The IDs are in lower
        // case, the form parse_arguments produces.
        QCOMPARE(QString::fromStdString(rule::file_name({false, "1209", "a1b2", serial.toStdString()})), name);
    }

    void rule_text_names_the_device_and_tags_it()
    {
        // The ATTRS keys also look at the parents of the tty, where the USB device carries its
        // IDs, and all of them must match on the same parent. The single quotes in the --remove
        // command let a serial number with blanks be pasted into a shell; they hold because the
        // parser refuses a single quote in the value.
        QCOMPARE(QString::fromStdString(rule::rule_text({false, "1209", "a1b2", "ORV-0001"})),
            QStringLiteral("# Written by orvalis-allow-device: the person at this computer's seat may use\n"
                           "# the keyboard with USB ID 1209:a1b2 with the serial number ORV-0001,\n"
                           "# without joining a group. Remove it with\n"
                           "# /usr/libexec/orvalis/orvalis-allow-device --remove --vendor 1209 --product a1b2 "
                           "--serial 'ORV-0001'\n"
                           "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"a1b2\", "
                           "ATTRS{serial}==\"ORV-0001\", TAG+=\"uaccess\"\n"));
        const QString without = QString::fromStdString(rule::rule_text({false, "1209", "a1b2", ""}));
        // The leading line feed in the expected text makes sure the rule starts a line of its own
        // and is not the tail of a '#' comment.
        QVERIFY(without.endsWith(QStringLiteral("\nSUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1209\", "
                                                "ATTRS{idProduct}==\"a1b2\", TAG+=\"uaccess\"\n")));
        // Covers the comment and the --remove command as well: neither may mention a serial number
        // when none was given.
        QVERIFY(!without.contains(QStringLiteral("serial")));
        // The file sorts before the one that applies the tag.
        QVERIFY(QString::fromStdString(rule::file_name({})) < QStringLiteral("73-seat-late.rules"));
    }

    // The USB devices found in a sysfs tree made for the test: by IDs (any
    // case), and by serial number when one is given; links resolved.
    void devices_to_trigger()
    {
        QTemporaryDir sys;
        const QString devices = sys.filePath(QStringLiteral("devices/pci0000:00/usb1"));
        // Lays out one device as sysfs does: a folder with its attributes, each ending in a line
        // feed that must not count in the comparison, and a link to it under bus/usb/devices. A
        // QVERIFY that fails in here leaves only the lambda, though the test is still marked as
        // failed.
        const auto add
            = [&](const QString& name, const QByteArray& vendor, const QByteArray& product, const QByteArray& serial) {
                  const QString folder = devices + u'/' + name;
                  QVERIFY(QDir().mkpath(folder));
                  QVERIFY(write_file(folder + QStringLiteral("/idVendor"), vendor + '\n'));
                  QVERIFY(write_file(folder + QStringLiteral("/idProduct"), product + '\n'));
                  if (!serial.isEmpty())
                      QVERIFY(write_file(folder + QStringLiteral("/serial"), serial + '\n'));
                  QVERIFY(QDir().mkpath(sys.filePath(QStringLiteral("bus/usb/devices"))));
                  QVERIFY(QFile::link(folder, sys.filePath(QStringLiteral("bus/usb/devices/") + name)));
              };
        // The three differ in one respect each: 1-3 has its product ID in capitals, and 1-4 has
        // the serial number of 1-2 but other IDs, so a match on the serial number alone would
        // show.
        add(QStringLiteral("1-2"), "1209", "a1b2", "ORV-0001");
        add(QStringLiteral("1-3"), "1209", "A1B2", "ORV-0002");
        add(QStringLiteral("1-4"), "0403", "6001", "ORV-0001");
        const std::string root = sys.path().toStdString();
        // The paths returned are those of the device folders, not of the links, and the test's
        // root is replaced by /sys: <root>/devices/pci0000:00/usb1/1-2 becomes
        // /sys/devices/pci0000:00/usb1/1-2. The order is part of the comparison.
        QCOMPARE(rule::matching_devices(root, {false, "1209", "a1b2", ""}),
            (std::vector<std::string>{"/sys/devices/pci0000:00/usb1/1-2", "/sys/devices/pci0000:00/usb1/1-3"}));
        QCOMPARE(rule::matching_devices(root, {false, "1209", "a1b2", "ORV-0002"}),
            std::vector<std::string>{"/sys/devices/pci0000:00/usb1/1-3"});
        QVERIFY(rule::matching_devices(root, {false, "1209", "a1b3", ""}).empty());
        // A tree that does not exist counts as no devices, not as an error.
        QVERIFY(rule::matching_devices(root + "/nowhere", {false, "1209", "a1b2", ""}).empty());
        // The event goes to the tty devices below the USB device, since the rule applies to those.
        // With --settle, udevadm returns only after the events it triggered have been handled.
        QCOMPARE(rule::trigger_arguments("/sys/devices/pci0000:00/usb1/1-2"),
            (std::vector<std::string>{"trigger", "--settle", "--action=change", "--subsystem-match=tty",
                "--parent-match=/sys/devices/pci0000:00/usb1/1-2"}));
    }

    // The real program, as root where the tests run as root: the rule
    // written, the same file again on a second run, udev told each time,
    // and taken away by --remove.
    void helper_writes_the_same_rule_and_removes_it()
    {
        HelperRun helper;
        // The product ID is in capitals here, while the file name and the rule text expected below
        // have it in lower case: the whole path from argument to file is covered.
        const QStringList ids{"--vendor", "1209", "--product", "A1B2", "--serial", "ORV-0001"};
        const QString name = QStringLiteral("70-orvalis-1209-a1b2-ORV-0001.rules");
        const QString path = helper.rules() + u'/' + name;
        const auto [code, said] = helper.run(ids);
        QCOMPARE(code, 0);
        QVERIFY2(said.contains(QStringLiteral("wrote ") + path), qPrintable(said));
        const QByteArray written = read_file(path);
        QCOMPARE(written, QByteArray::fromStdString(rule::rule_text({false, "1209", "a1b2", "ORV-0001"})));
        // Mode 0644. Qt reports the rights of the current user next to those of the owner, so both
        // sets have to be listed for the comparison to hold.
        QCOMPARE(QFileInfo(path).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                | QFile::ReadOther);
        // No such keyboard is plugged into this machine: reloaded, nothing triggered.
        QCOMPARE(helper.calls(), QStringList{"control --reload"});

        QCOMPARE(helper.run(ids).first, 0);
        QCOMPARE(read_file(path), written);
        // Still a single file: the second run replaced the first one's rule and left no temporary
        // file beside it.
        QCOMPARE(helper.rule_files(), QStringList{name});
        QCOMPARE(helper.calls(), (QStringList{"control --reload", "control --reload"}));

        const auto [removed, said_removed] = helper.run(QStringList{"--remove"} + ids);
        QCOMPARE(removed, 0);
        QVERIFY2(said_removed.contains(QStringLiteral("removed ") + path), qPrintable(said_removed));
        QVERIFY(helper.rule_files().isEmpty());
        // The removal is followed by a call to udevadm as well, the third in the record, after one
        // for each of the two writes.
        QCOMPARE(helper.calls().size(), 3);
        // Removing a rule that is already gone is a success with its own message, so the command
        // can be repeated.
        const auto [again, said_again] = helper.run(QStringList{"--remove"} + ids);
        QCOMPARE(again, 0);
        QVERIFY2(said_again.contains(QStringLiteral("nothing to remove")), qPrintable(said_again));
    }

    void helper_refuses_without_touching_anything()
    {
        HelperRun helper;
        const auto [code, said] = helper.run({"--vendor", "1209", "--product", "a1b2", "--serial", "x\"y"});
        // Exit code 2 marks refused arguments, as distinct from the 4 that the next test expects
        // when udev could not be told.
        QCOMPARE(code, 2);
        QCOMPARE(said,
            QStringLiteral("orvalis-allow-device: the value of --serial holds the character \", which udev rules "
                           "treat as special\n"));
        QVERIFY(!QFileInfo::exists(helper.rules()));
        QVERIFY(helper.calls().isEmpty());
    }

    // udev that cannot be told leaves the rule in place, and says so.
    void helper_says_when_udev_was_not_told()
    {
        HelperRun helper;
        const auto [code, said] = helper.run(
            {"--vendor", "1209", "--product", "a1b2"}, {QStringLiteral("ORVALIS_ALLOW_DEVICE_UDEVADM=/bin/false")});
        QCOMPARE(code, 4);
        QVERIFY2(said.endsWith(QStringLiteral("udev did not reload its rules: the change takes effect when udev "
                                              "next starts\n")),
            qPrintable(said));
        QCOMPARE(helper.rule_files(), QStringList{QStringLiteral("70-orvalis-1209-a1b2.rules")});
    }

    // Started by pkexec, the helper reads neither replacement: here it looks
    // for a rule to remove in the system's own folder, and changes nothing.
    void helper_ignores_the_replacements_under_pkexec()
    {
        HelperRun helper;
        // The serial number is made up, so the removal finds nothing to delete even when the tests
        // run as root on the real folder. It consists of letters and '-', which the file name
        // keeps unescaped.
        const auto [code, said]
            = helper.run({"--remove", "--vendor", "1209", "--product", "a1b2", "--serial", "no-such-rule-here"},
                {QStringLiteral("PKEXEC_UID=1000")});
        Q_UNUSED(code);
        // The path in the message is the evidence: it names the system's folder although the
        // environment pointed to the temporary one.
        QVERIFY2(said.contains(
                     QStringLiteral("there is no rule /etc/udev/rules.d/70-orvalis-1209-a1b2-no-such-rule-here.rules")),
            qPrintable(said));
        QVERIFY(helper.calls().isEmpty());
    }

    // The policy has polkit's format (its DTD), and names the helper at the
    // path the program calls it by, for the person at the seat with an
    // administrator's password that is kept for a while.
    void policy_is_valid_and_names_the_helper()
    {
        const QString policy = test_support::source_path("assets/example.taskeln.orvalis.allow-device.policy");
        const QString dtd = QStringLiteral("/usr/share/polkit-1/policyconfig-1.dtd");
        if (!QFileInfo::exists(dtd))
            QSKIP("polkit's DTD is not installed (package polkitd)");
        QProcess xmllint;
        xmllint.setProcessChannelMode(QProcess::MergedChannels);
        // --nonet keeps xmllint from fetching anything, and --dtdvalid checks against the
        // installed DTD rather than one the policy names.
        xmllint.start(QStringLiteral("xmllint"), {"--noout", "--nonet", "--dtdvalid", dtd, policy});
        QVERIFY2(xmllint.waitForFinished(10000), "xmllint (package libxml2-utils) did not run");
        QVERIFY2(xmllint.exitCode() == 0, xmllint.readAll().constData());

        QFile file(policy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        // Annotations are stored under their key attribute, the allow_ settings under their
        // element name. A later entry with the same key would replace an earlier one, which is why
        // the number of actions is checked as well.
        QHash<QString, QString> seen;
        int actions = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString element = xml.name().toString();
            if (element == QLatin1String("action"))
                ++actions;
            if (element == QLatin1String("annotate")) {
                // The key has to be taken before readElementText, which moves the reader on to the
                // closing tag, where the attributes are no longer available.
                const QString key = xml.attributes().value(QStringLiteral("key")).toString();
                seen.insert(key, xml.readElementText());
            } else if (element.startsWith(QLatin1String("allow_")))
                seen.insert(element, xml.readElementText());
        }
        // The loop also ends at a parse error, so this tells a policy read to its end from one
        // read in part.
        QVERIFY(!xml.hasError());
        QCOMPARE(actions, 1);
        // pkexec chooses the action by this path. If it differed from the path the program calls,
        // polkit would fall back to its general action and the settings below would not apply.
        QCOMPARE(seen.value(QStringLiteral("org.freedesktop.policykit.exec.path")),
            QString::fromLatin1(device_access::HELPER_PATH));
        // Only the active session has its authorization kept for a while; the other two cases ask
        // for the password each time.
        QCOMPARE(seen.value(QStringLiteral("allow_active")), QStringLiteral("auth_admin_keep"));
        QCOMPARE(seen.value(QStringLiteral("allow_inactive")), QStringLiteral("auth_admin"));
        QCOMPARE(seen.value(QStringLiteral("allow_any")), QStringLiteral("auth_admin"));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestDeviceAccessRule)
#include "test_device_access_rule.moc"
