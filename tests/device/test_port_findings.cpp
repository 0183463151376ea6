// SPDX-License-Identifier: MIT
// The texts of a port diagnosis: the mode as ls shows it, the rendered
// findings, and the commands, which are run here through a shell to prove
// that they do what their sentence says.

#include "device/port_findings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace port_findings;

namespace {

// Runs `command` through sh; returns its standard output.
QString run_shell(const QString& command, int* exit_code = nullptr)
{
    QProcess shell;
    // The command goes in as one argument, and QProcess adds no shell of its own, so sh reads the
    // quoting exactly once, as it would at a prompt.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    shell.waitForFinished(10000);
    if (exit_code)
        *exit_code = shell.exitCode();
    return QString::fromUtf8(shell.readAllStandardOutput());
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a comparison with expected text fails
    // instead of stopping the run.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Findings are built from literals and no port is opened; three tests also run the resulting
// command. Each slot ending in _data fills the rows for the slot named without that ending, which
// Qt Test calls once per row.
class TestPortFindings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mode_as_ls_shows_it_data()
    {
        QTest::addColumn<unsigned>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("serial device") << unsigned(S_IFCHR | 0660) << "crw-rw----";
        QTest::newRow("root only") << unsigned(S_IFCHR | 0600) << "crw-------";
        // Three different triples after the c of S_IFCHR: 6 is rw-, 2 is -w-, 0 is ---. Owner and
        // group swapped would show up here.
        QTest::newRow("pseudo-terminal") << unsigned(S_IFCHR | 0620) << "crw--w----";
        QTest::newRow("regular file") << unsigned(S_IFREG | 0644) << "-rw-r--r--";
        QTest::newRow("everyone") << unsigned(S_IFCHR | 0666) << "crw-rw-rw-";
        QTest::newRow("folder") << unsigned(S_IFDIR | 0755) << "drwxr-xr-x";
    }

    void mode_as_ls_shows_it()
    {
        QFETCH(unsigned, mode);
        QFETCH(QString, text);
        QCOMPARE(mode_text(mode), text);
    }

    void rendered_text()
    {
        const NodeAccess node{"/dev/ttyUSB0", "root", "dialout", S_IFCHR | 0660};
        // Findings appear in the order given. Only the second has a command, set on its own line
        // four spaces in, and no newline ends the text. The sentence names alice, while $USER is
        // left for the reader's shell to fill in.
        QCOMPARE(render("/dev/ttyUSB0",
                     {held_by("/dev/ttyUSB0", 4242, "minicom -D /dev/ttyUSB0"), not_in_group(node, "alice")}),
            QStringLiteral("Why /dev/ttyUSB0 will not open:\n"
                           "- Process 4242 (minicom -D /dev/ttyUSB0) has /dev/ttyUSB0 open; close that program, "
                           "then connect again.\n"
                           "- You (alice) are not in the group dialout, which may open /dev/ttyUSB0 "
                           "(crw-rw---- root dialout); add yourself, then log out and in again.\n"
                           "    sudo usermod -aG dialout $USER"));
        QCOMPARE(render("COM9", {}), QStringLiteral("Nothing was found that keeps COM9 from opening."));
    }

    // A process is named by its command line, up to MAX_COMMAND_LENGTH
    // characters; a longer one is cut, and says so with "...".
    void long_command_lines_are_cut_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        // "/usr/bin/" is 9 characters and 91 more make exactly 100, the longest command shown
        // whole.
        const QString hundred = QStringLiteral("/usr/bin/") + QString(91, u'a');
        QTest::newRow("short") << "minicom -D /dev/ttyUSB0"
                               << "minicom -D /dev/ttyUSB0";
        QTest::newRow("exactly the limit") << hundred << hundred;
        // 101 characters become the first 97 plus three dots, so the cut text is 100 long with the
        // dots included.
        QTest::newRow("one over") << hundred + u'b' << hundred.left(97) + "...";
        QTest::newRow("far over") << hundred + QString(500, u'c') << hundred.left(97) + "...";
    }

    void long_command_lines_are_cut()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        // The rows are built around 100, so a changed limit fails here first and not in a puzzling
        // text comparison.
        QCOMPARE(MAX_COMMAND_LENGTH, 100);
        const QString named = QStringLiteral("Process 7 (%1) has").arg(shown);
        QVERIFY(held_by("/dev/ttyUSB0", 7, command).sentence.startsWith(named));
        QVERIFY(shared_with("/dev/ttyUSB0", 7, command).sentence.startsWith(named));
        QVERIFY(locked_by("/dev/ttyUSB0", "/run/lock/LCK..ttyUSB0", 7, command)
                    .sentence.startsWith(QStringLiteral("Process 7 (%1) holds").arg(shown)));
    }

    void every_kind_has_one_sentence_and_at_most_one_command()
    {
        const NodeAccess node{"/dev/ttyACM0", "root", "uucp", S_IFCHR | 0660};
        const UsbId usb{"2e8a", "000a"};
        // Some builders appear twice for their variants: one process or several, with and without
        // USB IDs, with and without a system message. The list is kept by hand, so a new builder
        // is checked only once it is added.
        const QList<Finding> all{
            missing("/dev/ttyACM0"),
            held_by("/dev/ttyACM0", 1, "x"),
            locked_by("/dev/ttyACM0", "/run/lock/LCK..ttyACM0", 1, "x"),
            not_inspected("/dev/ttyACM0", 1),
            not_inspected("/dev/ttyACM0", 7),
            stale_lock("/run/lock/LCK..ttyACM0", 1, true),
            not_in_group(node, "bob"),
            group_not_in_session(node),
            access_refused(node),
            owner_only(node),
            modem_manager("/dev/ttyACM0", usb),
            modem_manager("/dev/ttyACM0", {}),
            brltty(usb, "/usr/lib/udev/rules.d/85-brltty.rules"),
            unexplained("/dev/ttyACM0", "Input/output error"),
            unexplained("/dev/ttyACM0", {}),
        };
        for (const Finding& finding : all) {
            QVERIFY2(finding.sentence.endsWith(u'.'), qPrintable(finding.sentence));
            // A full stop followed by a blank would start a second sentence. The dots in
            // LCK..ttyACM0 or rules.d pass, since no blank follows them.
            QCOMPARE(finding.sentence.count(QStringLiteral(". ")), 0);
            QVERIFY(!finding.sentence.contains(u'\n'));
            QVERIFY(!finding.command.contains(u'\n'));
        }
        QCOMPARE(not_inspected("/dev/ttyACM0", 1).sentence.left(25), QStringLiteral("1 process of another user"));
        QCOMPARE(not_inspected("/dev/ttyACM0", 7).sentence.left(29), QStringLiteral("7 processes of other users co"));
        QCOMPARE(group_not_in_session(node).command, QStringLiteral("newgrp uucp"));
        QCOMPARE(not_in_group(node, "bob").command, QStringLiteral("sudo usermod -aG uucp $USER"));
        // An empty system message leaves no empty parentheses in the sentence.
        QCOMPARE(unexplained("/dev/ttyACM0", {}).sentence,
            QStringLiteral("Nothing visible explains why /dev/ttyACM0 will not open."));
    }

    void paths_in_commands_are_one_shell_word()
    {
        QTemporaryDir dir;
        // Unquoted, the blank would split the name into two arguments and the apostrophe would
        // open a quote that never closes.
        const QString lock = dir.filePath(QStringLiteral("LCK..odd name's"));
        QFile file(lock);
        // rm fails on a missing file, so an empty one is created first.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The last argument decides on sudo: false gives a plain rm, which can be run here; true,
        // further down, gives sudo rm.
        const Finding stale = stale_lock(lock, 99, false);
        QVERIFY(stale.command.startsWith(QStringLiteral("rm '")));
        int exit_code = -1;
        run_shell(stale.command, &exit_code);
        QCOMPARE(exit_code, 0);
        QVERIFY(!QFile::exists(lock));

        QCOMPARE(
            stale_lock("/run/lock/LCK..ttyUSB0", 99, true).command, QStringLiteral("sudo rm /run/lock/LCK..ttyUSB0"));
        QCOMPARE(not_inspected("/dev/ttyUSB0", 3).command, QStringLiteral("sudo lsof /dev/ttyUSB0"));
    }

    void modem_manager_rule_is_one_udev_line()
    {
        const Finding finding = modem_manager("/dev/ttyACM0", {"2e8a", "000a"});
        const QString pipe = QStringLiteral(" | sudo tee /etc/udev/rules.d/99-orvalis-modemmanager.rules");
        // Checked before chopped() is used, which drops that many characters from the end whatever
        // they are.
        QVERIFY(finding.command.endsWith(pipe));
        // Without the tee part the command only prints the rule, so it needs no root and leaves
        // /etc alone. The output shows that the inner double quotes survive the shell and that one
        // newline ends the rule.
        QCOMPARE(run_shell(finding.command.chopped(pipe.size())),
            QStringLiteral("SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"2e8a\", ATTRS{idProduct}==\"000a\", "
                           "ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"));
        // The rule matches on both IDs, so without them no command is offered.
        QVERIFY(modem_manager("/dev/ttyACM0", {}).command.isEmpty());
    }

    // The brltty fix comments out the one rule that names the adapter, in a
    // copy that takes the packaged file's place; nothing else changes and
    // brltty is never removed.
    void brltty_fix_turns_off_only_that_claim_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("rules_file");
        QTest::addColumn<QString>("claimed_line");
        QTest::newRow("CH340, packaged rules") << "1a86"
                                               << "7523"
                                               << "/usr/lib/udev/rules.d/85-brltty.rules"
                                               << "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
                                                  "GOTO=\"brltty_usb_run\"";
        // Vendor 0403 stands as 403 in the rule, since PRODUCT is written without leading zeros,
        // so the command has to look for 403/6001. The path under /etc also selects the branch
        // that edits in place.
        QTest::newRow("FT232, leading zero, rules in /etc")
            << "0403"
            << "6001"
            << "/etc/udev/rules.d/90-brltty-device.rules"
            << "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"at,ce,hd,hm,ht,md\", "
               "GOTO=\"brltty_usb_run\"";
    }

    void brltty_fix_turns_off_only_that_claim()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, product);
        QFETCH(QString, rules_file);
        QFETCH(QString, claimed_line);
        // None of these lines may change, though they come close to a claim: a comment with the
        // CH340's IDs, product 75230, which starts with 7523, another adapter, and 403/6010, which
        // shares its vendor with 403/6001.
        const QByteArray others = "# Device: 1A86:7523\n"
                                  "ENV{PRODUCT}==\"1a86/75230/*\", GOTO=\"brltty_usb_run\"\n"
                                  "ENV{PRODUCT}==\"10c4/ea60/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"mm,sk\", "
                                  "GOTO=\"brltty_usb_run\"\n"
                                  "ENV{PRODUCT}==\"403/6010/*\", GOTO=\"brltty_usb_run\"\n";
        QTemporaryDir dir;
        const QString packaged = dir.filePath(QStringLiteral("packaged.rules"));
        const QString local = dir.filePath(QStringLiteral("local.rules"));
        QFile file(packaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The claim comes last, so the expected result is simply the other lines plus this one
        // with "# " before it.
        file.write(others + claimed_line.toUtf8() + '\n');
        file.close();

        const Finding finding = brltty({vendor, product}, rules_file);
        QCOMPARE(finding.kind, Kind::Brltty);
        QVERIFY(finding.sentence.contains(rules_file));
        QVERIFY(finding.sentence.contains(QStringLiteral("keep brltty")));
        for (const char* never : {"apt", "remove", "purge", "mask", "disable", "kill"})
            QVERIFY2(!finding.command.contains(QLatin1String(never)), qPrintable(finding.command));

        // Run it without sudo, on the copies.
        QString command = finding.command;
        const QString base = rules_file.mid(rules_file.lastIndexOf(u'/') + 1);
        if (rules_file.startsWith(QLatin1String("/etc/"))) {
            QVERIFY(command.startsWith(QStringLiteral("sudo sed -i ")));
            // sed -i rewrites an existing file, so the copy must be there before the command runs.
            QVERIFY(QFile::copy(packaged, local));
            command.replace(QStringLiteral("sudo "), QString()).replace(rules_file, local);
        } else {
            // udev lets a file in /etc/udev/rules.d take the place of one with the same name in
            // /usr/lib/udev/rules.d, so the target must keep the base name.
            QVERIFY(command.endsWith(QStringLiteral(" | sudo tee /etc/udev/rules.d/%1 >/dev/null").arg(base)));
            // The source path becomes the packaged copy and the target path the local one. They
            // start in different directories, so neither replacement touches the other path.
            command.replace(QStringLiteral("sudo "), QString())
                .replace(rules_file, packaged)
                .replace(QStringLiteral("/etc/udev/rules.d/") + base, local);
        }
        int exit_code = -1;
        run_shell(command, &exit_code);
        // For the piped form this is the exit code of tee, the last command in the pipe; the
        // comparison of contents that follows is what proves the edit.
        QCOMPARE(exit_code, 0);
        QCOMPARE(read_all(local), others + "# " + claimed_line.toUtf8() + '\n');
    }

    void chip_names()
    {
        QCOMPARE(usb_chip_name({"1a86", "7523"}), QStringLiteral("CH340/CH341"));
        QCOMPARE(usb_chip_name({"10c4", "ea60"}), QStringLiteral("CP210x"));
        QCOMPARE(usb_chip_name({"2e8a", "000a"}), QString());
        QCOMPARE(udev_product_prefix({"0403", "6001"}), QStringLiteral("403/6001"));
        // Stripping zeros stops at the last digit: 0000 becomes 0, not an empty string.
        QCOMPARE(udev_product_prefix({"0000", "0001"}), QStringLiteral("0/1"));
        QVERIFY(brltty({"1a86", "7523"}, "/usr/lib/udev/rules.d/85-brltty.rules")
                    .sentence.contains(QStringLiteral("1a86:7523 (CH340/CH341)")));
    }
};

QTEST_GUILESS_MAIN(TestPortFindings)
#include "test_port_findings.moc"
