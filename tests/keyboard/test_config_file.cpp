// SPDX-License-Identifier: MIT
// Configuration files: the text format read and written, and the files on
// disk (atomic writes, unreadable and oversized files).

#include "keyboard/config_file.h"
#include "keyboard/config_format.h"
#include "support/config_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using test_support::make_config;

namespace {

const QByteArray& example = test_support::EXAMPLE_FILE;

// The example's entries after the header, with one line replaced.
QByteArray example_with(int line_number, const QByteArray& line)
{
    // Line numbers count from 1, as in the error messages, so example_with(1, ...) swaps the
    // header itself. The example ends in a line feed, so split gives an empty seventh piece and
    // join puts that final line feed back.
    QList<QByteArray> lines = example.split('\n');
    lines[line_number - 1] = line;
    return lines.join('\n');
}

// Drops the error of the write. A configuration that is refused comes out as empty text here, so
// tests of refusals call config_format::write themselves.
QByteArray write_text(const KeyboardConfig& config)
{
    return config_format::write(config).text;
}

// A QStringList gives QCOMPARE a type it can compare and print item by item. Null and empty
// strings compare equal, so a button without a name matches "".
QStringList name_list(const protocol::ButtonNames& names)
{
    return QStringList(names.cbegin(), names.cend());
}

// Takes short lists: make_names({"Kept"}) names button 1 and leaves the other names empty. Names
// beyond the size of the array are ignored.
protocol::ButtonNames make_names(const QStringList& names)
{
    protocol::ButtonNames made;
    // std::min needs both arguments of one type, hence the casts to qsizetype. The bound keeps
    // copy_n inside both the list and the array.
    std::copy_n(names.begin(), std::min<qsizetype>(names.size(), qsizetype(made.size())), made.begin());
    return made;
}

// A file that cannot be opened gives a marker instead of an empty array, so a missing file is not
// taken for an empty one.
QByteArray file_contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

namespace QTest {
// QCOMPARE calls this to print both configurations when they differ. The specialization has to
// stand before the first QCOMPARE of a KeyboardConfig, or the general template would be
// instantiated first.
template <> char* toString(const KeyboardConfig& config)
{
    // The array from write_text dies at the end of this statement, so the text must be copied. Qt
    // Test frees the result with delete[], which matches the allocation in qstrdup.
    return qstrdup(write_text(config).constData());
}
} // namespace QTest

// Checks the text format through config_format::read and write, then the same rules through
// config_file::load and save on real files. Qt Test calls each slot ending in _data first and then
// runs the slot of the same name once for each row. The tests share only the constant example
// text, and those that need a disk make their own temporary directory, so no test depends on
// another. Error messages are mostly compared word for word, so a change of wording in the format
// code has to be made here too.
class TestConfigFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valid_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<KeyboardConfig>("expected");
        QTest::addColumn<QStringList>("names"); // Buttons 1 to 4; empty: none at all

        // The same configuration is expected from many spellings below, so a row fails if its
        // layout of lines leaks into the values.
        const KeyboardConfig example_config = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
        QTest::newRow("the example") << example << example_config << QStringList();
        QTest::newRow("comments, blank lines, any order, no final line feed")
            << QByteArray("# Orvalis configuration 1\n# my layout\n\nSCROLL_DIR=-1\n  \t\nButton4|\n"
                          "#Button1|not this\nButton3|STR:Hi there\nButton2|Ctrl+c\nButton1|ESC")
            << example_config << QStringList();
        // replace edits in place, so it works on a copy and leaves the shared example alone.
        QTest::newRow("CRLF line ends") << QByteArray(example).replace("\n", "\r\n") << example_config << QStringList();
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + example << example_config << QStringList();
        // Any whole number is accepted for the scroll direction, not just 1 and -1: the 5 must
        // come back as 5.
        QTest::newRow("UTF-8 action, other scroll value")
            << example_with(2, "Button1|STR:Grüße €").replace("SCROLL_DIR=-1", "SCROLL_DIR=5")
            << make_config({"STR:Grüße €", "Ctrl+c", "STR:Hi there", ""}, 5) << QStringList();
        // A '#' makes a comment at the start of a line, not inside an action, and '=' has a
        // meaning in the SCROLL_DIR entry alone.
        QTest::newRow("actions with '=', '#' and inner blanks")
            << example_with(3, "Button2|STR:a = #b") << make_config({"ESC", "STR:a = #b", "STR:Hi there", ""}, -1)
            << QStringList();

        // Version 2: the same entries, and names after them or among them.
        const QByteArray named = example_with(1, "# Orvalis configuration 2");
        // Names are optional in version 2, so a file without any is still valid under that header.
        QTest::newRow("version 2 without names") << named << example_config << QStringList();
        // Buttons 2 and 4 have no Name line, and their names read as empty.
        QTest::newRow("version 2 with names") << named + "Name1|Mute\nName3|Say hi\n"
                                              << example_config << QStringList{"Mute", "", "Say hi", ""};
        // Name4 comes before the entry for Button4, so a name may not depend on its button having
        // been read. "Name2|" is a valid entry that gives an empty name.
        QTest::newRow("names among the entries, an empty name, CRLF")
            << QByteArray("# Orvalis configuration 2\r\nName4|Paste\r\nButton1|ESC\r\nButton2|Ctrl+c\r\n"
                          "Name2|\r\nButton3|STR:Hi there\r\nButton4|\r\n# Name1|not this\r\nSCROLL_DIR=-1")
            << example_config << QStringList{"", "", "", "Paste"};
        // Only the wire's separators are kept out of actions; a name may hold them.
        QTest::newRow("'|', ';', '#' and '=' in a name") << named + "Name2|a|b;c #d =e\n"
                                                         << example_config << QStringList{"", "a|b;c #d =e", "", ""};
        // 40 characters, each two UTF-16 units: the bound counts characters.
        const QString forty_emoji = QString::fromUtf8("\U0001F600").repeated(40);
        // The first name takes 160 bytes in UTF-8 and 80 units in a QString, yet is exactly at the
        // limit of 40. A check on either length would refuse it.
        QTest::newRow("40 characters beyond the BMP")
            << named + "Name1|" + forty_emoji.toUtf8() + "\nName2|Grüße, 日本\n"
            << example_config << QStringList{forty_emoji, "Grüße, 日本", "", ""};
    }

    void valid_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(KeyboardConfig, expected);
        QFETCH(QStringList, names);
        const config_format::ReadResult read = config_format::read(QStringLiteral("my.orvalis"), text);
        // QVERIFY2 leaves the function on failure, so the optional is not dereferenced below when
        // it is empty, and the reader's own message is shown.
        QVERIFY2(read.config.has_value(), qPrintable(read.error));
        QCOMPARE(*read.config, expected);
        // An empty column stands for no names at all. It is widened to BUTTON_COUNT empty strings,
        // because name_list returns one item per button.
        QCOMPARE(name_list(read.names), names.isEmpty() ? QStringList(protocol::BUTTON_COUNT) : names);
        QVERIFY(read.error.isEmpty());
    }

    void invalid_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");

        // The parameter types turn the literals into the exact types of the two columns, which Qt
        // Test checks as the values are streamed in.
        const auto row = [](const char* name, const QByteArray& text, const char* error) {
            QTest::newRow(name) << text << QString::fromUtf8(error);
        };
        row("empty file", "",
            "my.orvalis:1: the file is empty; an Orvalis configuration begins with "
            "'# Orvalis configuration 1'");
        row("not a configuration", "Button1|ESC\n",
            "my.orvalis:1: not an Orvalis configuration file: the first line must be '# Orvalis configuration 1' "
            "(or 2, in a file with button names)");
        // A higher whole number is reported as a newer format. Versions such as '1.5', '' or '02'
        // in the rows below are called unknown instead.
        row("newer version", example_with(1, "# Orvalis configuration 3"),
            "my.orvalis:1: this file is in format version 3, which is newer than this program reads (versions 1 "
            "and 2); a newer Orvalis wrote it");
        row("unknown version", example_with(1, "# Orvalis configuration 1.5"),
            "my.orvalis:1: unknown format version '1.5'; this program reads versions 1 and 2");
        row("no version", example_with(1, "# Orvalis configuration "),
            "my.orvalis:1: unknown format version ''; this program reads versions 1 and 2");
        // The version is matched as written, so '02' does not count as 2.
        row("version 02", example_with(1, "# Orvalis configuration 02"),
            "my.orvalis:1: unknown format version '02'; this program reads versions 1 and 2");
        row("stray text", example_with(4, "hello"),
            "my.orvalis:4: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not 'hello'");
        // Blanks before a key are not trimmed, so an indented entry is stray text and the message
        // quotes it with its blank.
        row("indented entry", example_with(2, " Button1|ESC"),
            "my.orvalis:2: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not ' Button1|ESC'");
        row("lower-case key", example_with(2, "button1|ESC"),
            "my.orvalis:2: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not 'button1|ESC'");
        row("long stray line is cut", example_with(2, QByteArray(100, 'x')),
            "my.orvalis:2: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not "
            "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'");
        // This line also takes the place of Button4, but the unknown button is reported at once,
        // before the missing entry is noticed at the end.
        row("button 5", example_with(5, "Button5|F5"),
            "my.orvalis:5: there is no Button5; the keyboard has Button1 to Button4");
        row("button 0", example_with(2, "Button0|ESC"),
            "my.orvalis:2: there is no Button0; the keyboard has Button1 to Button4");
        // The number is matched as written, so "01" is not another spelling of button 1.
        row("button 01", example_with(2, "Button01|ESC"),
            "my.orvalis:2: there is no Button01; the keyboard has Button1 to Button4");
        row("button twice", example + "Button2|Ctrl+v\n",
            "my.orvalis:7: a second entry for Button2 (the first is on line 3)");
        row("scroll twice", example + "\nSCROLL_DIR=1\n",
            "my.orvalis:8: a second SCROLL_DIR entry (the first is on line 6)");
        row("scroll not a number", example_with(6, "SCROLL_DIR=up"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not 'up'");
        row("scroll empty", example_with(6, "SCROLL_DIR="),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not ''");
        // The value is not trimmed, and the next row shows that a plus sign is refused as well.
        // Each value has just one accepted spelling in these cases.
        row("scroll with a blank", example_with(6, "SCROLL_DIR= -1"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not ' -1'");
        row("scroll with a plus", example_with(6, "SCROLL_DIR=+1"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not '+1'");
        // The digits are a whole number, but too large for 32 bits. It must be refused rather than
        // wrapped to some other value.
        row("scroll out of range", example_with(6, "SCROLL_DIR=99999999999"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), "
            "not '99999999999'");
        // The comment keeps the file at six lines. A missing entry has no line of its own, so the
        // last line is reported.
        row("missing button", example_with(4, "# Button3 left out"),
            "my.orvalis:6: the file ends without an entry for Button3");
        row("missing scroll", example_with(6, ""), "my.orvalis:6: the file ends without a SCROLL_DIR entry");
        // All entries are missing here, and only the first of them is named.
        row("only the header", "# Orvalis configuration 1\n",
            "my.orvalis:1: the file ends without an entry for Button1");
        // The byte 0xFF never occurs in UTF-8. The error names the line that holds it, not just
        // the file.
        row("invalid UTF-8", example_with(3, "Button2|STR:\xff"), "my.orvalis:3: not valid UTF-8 text");
        // Actions that would not read back the same from the keyboard.
        row("';' in an action", example_with(4, "Button3|STR:a;b"),
            "my.orvalis:4: Button 3's action contains ';', which would end its entry early");
        // The first '|' ends the key, so the action is "a|b" and the second '|' is what gets
        // refused.
        row("second '|'", example_with(2, "Button1|a|b"),
            "my.orvalis:2: Button 1's action contains '|', which would make its entry unreadable");
        row("leading blank in an action", example_with(3, "Button2| Ctrl+c"),
            "my.orvalis:3: Button 2's action begins or ends with white space, which is lost when it is read back");
        row("trailing tab in an action", example_with(5, "Button4|F5\t"),
            "my.orvalis:5: Button 4's action begins or ends with white space, which is lost when it is read back");

        // Names: only version 2 has them, and only names a file can carry.
        row("a name in a version 1 file", example + "Name1|Mute\n",
            "my.orvalis:7: a button name (Name1) needs format version 2, but the first line says version 1");
        const QByteArray named = example_with(1, "# Orvalis configuration 2");
        row("stray text in version 2", named + "Mute\n",
            "my.orvalis:7: expected an entry such as 'Button1|ESC', 'SCROLL_DIR=1' or 'Name1|Mute', not 'Mute'");
        row("lower-case name key", named + "name1|Mute\n",
            "my.orvalis:7: expected an entry such as 'Button1|ESC', 'SCROLL_DIR=1' or 'Name1|Mute', not "
            "'name1|Mute'");
        row("name 5", named + "Name5|Mute\n", "my.orvalis:7: there is no Name5; the keyboard has Button1 to Button4");
        row("name 01", named + "Name01|Mute\n",
            "my.orvalis:7: there is no Name01; the keyboard has Button1 to Button4");
        row("name twice", named + "Name2|Copy\n\nName2|Paste\n",
            "my.orvalis:9: a second name for Button2 (the first is on line 7)");
        row("tab in a name", named + "Name3|a\tb\n",
            "my.orvalis:7: Button 3's name contains a control character (U+0009), which a file does not show");
        row("DEL in a name", named + "Name1|a\x7f\n",
            "my.orvalis:7: Button 1's name contains a control character (U+007F), which a file does not show");
        // A carriage return is dropped only as part of a CRLF line end. Inside the line it belongs
        // to the name and is refused.
        row("carriage return inside a name", named + "Name1|a\rb\n",
            "my.orvalis:7: Button 1's name contains a carriage return, which would end the line");
        row("line separator in a name", named + "Name2|a\u2028b\n",
            "my.orvalis:7: Button 2's name contains a line or paragraph separator, which some editors take for the "
            "end of the line");
        row("leading blank in a name", named + "Name4| Mute\n",
            "my.orvalis:7: Button 4's name begins or ends with white space, which a file does not show and easily "
            "loses");
        row("trailing blank in a name", named + "Name4|Mute \n",
            "my.orvalis:7: Button 4's name begins or ends with white space, which a file does not show and easily "
            "loses");
        // One character over the limit; the valid rows hold a name of exactly 40.
        row("name of 41 characters", named + "Name2|" + QByteArray(41, 'x') + "\n",
            "my.orvalis:7: Button 2's name is longer than 40 characters");
        // Name4 replaces the Button4 entry under a version 2 header. A name alone must not count
        // as the button's action, even though an empty action would be valid.
        row("a name does not stand for its button",
            example_with(5, "Name4|Paste").replace("configuration 1", "configuration 2"),
            "my.orvalis:6: the file ends without an entry for Button4");
    }

    void invalid_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const config_format::ReadResult read = config_format::read(QStringLiteral("my.orvalis"), text);
        QVERIFY(!read.config.has_value());
        // The whole message is compared, so the line number and the quoted text are checked along
        // with the reason.
        QCOMPARE(read.error, error);
    }

    void writing()
    {
        QCOMPARE(write_text(make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1)), example);
        // A default configuration has four empty actions and scroll direction 1. Empty actions are
        // still written, because the reader demands an entry for every button.
        QCOMPARE(write_text(KeyboardConfig{}),
            QByteArray("# Orvalis configuration 1\nButton1|\nButton2|\nButton3|\nButton4|\nSCROLL_DIR=1\n"));

        // What is written reads back the same.
        for (const KeyboardConfig& config :
            {make_config({"STR:Grüße €", "Ctrl+Alt+Shift+GUI", "STR:#not a comment", "Key_16777399"}, 5),
                make_config({"", "", "", "F1"}, -2147483647 - 1)}) {
            // The second configuration holds the smallest 32-bit int. It is spelled as a
            // subtraction because 2147483648 does not fit an int by itself.
            const config_format::ReadResult read = config_format::read(QStringLiteral("x"), write_text(config));
            QVERIFY2(read.config.has_value(), qPrintable(read.error));
            QCOMPARE(*read.config, config);
        }
    }

    // A file with a name is version 2; one without stays version 1, byte for
    // byte, so that an Orvalis that knows only version 1 still reads it.
    void writing_names()
    {
        const KeyboardConfig config = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
        // Passing names is not enough to raise the version: when all are empty, the text must
        // equal the version 1 example.
        QCOMPARE(config_format::write(config, protocol::ButtonNames{}).text, example);
        // Names come after SCROLL_DIR, and only those that are not empty get a line, so Name2 and
        // Name4 are absent.
        QCOMPARE(config_format::write(config, make_names({"Mute", "", "Say hi | now", ""})).text,
            QByteArray("# Orvalis configuration 2\nButton1|ESC\nButton2|Ctrl+c\nButton3|STR:Hi there\nButton4|\n"
                       "SCROLL_DIR=-1\nName1|Mute\nName3|Say hi | now\n"));

        for (const QStringList& names : {QStringList{"Mute", "Copy", "Paste", "Grüße 日本 \U0001F600"},
                 QStringList{"", "", "", QString(40, u'x')}, QStringList{"a;b", "#", "Name1|x", "Button1|ESC"}}) {
            // The last list holds names that look like syntax. They survive because each follows
            // its own key: the fourth is written as "Name4|Button1|ESC", and only the first '|'
            // separates.
            const config_format::WriteResult written = config_format::write(config, make_names(names));
            QVERIFY2(written.error.isEmpty(), qPrintable(written.error));
            const config_format::ReadResult read = config_format::read(QStringLiteral("x"), written.text);
            QVERIFY2(read.config.has_value(), qPrintable(read.error));
            QCOMPARE(*read.config, config);
            QCOMPARE(name_list(read.names), names);
        }
    }

    void writing_refuses_names_a_file_cannot_carry_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("line feed") << 2 << "Mu\nte"
                                   << "Button 2's name contains a line feed, which would end the line";
        QTest::newRow("carriage return") << 1 << "Mute\r"
                                         << "Button 1's name contains a carriage return, which would end the line";
        // The string is built from a QChar because a C string literal would end at the NUL.
        QTest::newRow("NUL") << 3 << QString(QChar(0)) + "x"
                             << "Button 3's name contains a control character (U+0000), which a file does not show";
        QTest::newRow("C1 control") << 4 << "a\u0085"
                                    << "Button 4's name contains a control character (U+0085), which a file does "
                                       "not show";
        QTest::newRow("trailing blank") << 1 << "Mute "
                                        << "Button 1's name begins or ends with white space, which a file does not "
                                           "show and easily loses";
        QTest::newRow("41 characters") << 2 << QString(41, u'x') << "Button 2's name is longer than 40 characters";
        // Half of a surrogate pair is no character and has no UTF-8 form, so it could not be read
        // back from a file.
        QTest::newRow("lone surrogate") << 3 << QString(QChar(0xd800)) << "Button 3's name is not valid text";
    }

    void writing_refuses_names_a_file_cannot_carry()
    {
        QFETCH(int, button);
        QFETCH(QString, name);
        QFETCH(QString, error);
        protocol::ButtonNames names;
        names[std::size_t(button - 1)] = name;
        // name_problem returns the reason without its subject. Section 3 onwards drops "Button",
        // "2's" and "name", which leaves "contains a line feed, ..." to compare.
        QCOMPARE(config_format::name_problem(name), error.section(u' ', 3));
        const config_format::WriteResult written = config_format::write(KeyboardConfig{}, names);
        // A refused write gives no text at all, so a caller cannot store half a file by mistake.
        QVERIFY(written.text.isEmpty());
        QCOMPARE(written.error, error);

        // On disk: the refusal names the file, and what was there stays.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.orvalis"));
        // save returns an empty string on success and the error text otherwise.
        QCOMPARE(config_file::save(path, KeyboardConfig{}, make_names({"Kept"})), QString());
        const QByteArray before = file_contents(path);
        // The prefix is the path alone, without a line number, as the fault lies in the values and
        // not in a line of a file.
        QCOMPARE(config_file::save(path, KeyboardConfig{}, names), path + QStringLiteral(": ") + error);
        QCOMPARE(file_contents(path), before);
        // Loading again shows that the earlier file is not only unchanged but still readable with
        // its name.
        QCOMPARE(name_list(config_file::load(path).names), (QStringList{"Kept", "", "", ""}));
    }

    // These are rules for actions, which are stricter than those for names: '|' and ';' are
    // refused here but allowed in a name.
    void writing_refuses_what_would_not_survive_the_wire_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error");
        QTest::newRow("';'") << 1 << ";"
                             << "Button 1's action contains ';', which would end its entry early";
        QTest::newRow("'|'") << 2 << "STR:a|b"
                             << "Button 2's action contains '|', which would make its entry unreadable";
        QTest::newRow("line feed") << 3 << "STR:a\nb"
                                   << "Button 3's action contains a line feed, which would end the line";
        QTest::newRow("leading blank") << 4 << " STR:x"
                                       << "Button 4's action begins or ends with white space, which is lost when "
                                          "it is read back";
    }

    void writing_refuses_what_would_not_survive_the_wire()
    {
        QFETCH(int, button);
        QFETCH(QString, action);
        QFETCH(QString, error);
        KeyboardConfig config;
        config.actions[std::size_t(button - 1)] = action;
        // No names are passed, so the error can come only from the action set above.
        const config_format::WriteResult written = config_format::write(config);
        QVERIFY(written.text.isEmpty());
        QCOMPARE(written.error, error);

        // On disk: the refusal names the file, and what was there stays.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.orvalis"));
        QCOMPARE(config_file::save(path, KeyboardConfig{}), QString());
        const QByteArray before = file_contents(path);
        // The file already holds a valid configuration. The refusal has to come before it is
        // replaced, or the comparison below fails.
        QCOMPARE(config_file::save(path, config), path + QStringLiteral(": ") + error);
        QCOMPARE(file_contents(path), before);
    }

    void files_on_disk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layout.orvalis"));
        const KeyboardConfig config = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);

        QCOMPARE(config_file::save(path, config), QString());
        QCOMPARE(file_contents(path), example);
        // Hidden files are listed too, so a temporary file left behind by the save would show up
        // here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"layout.orvalis"});
        const config_format::ReadResult read = config_file::load(path);
        QVERIFY2(read.config.has_value(), qPrintable(read.error));
        QCOMPARE(*read.config, config);

        // Saving again replaces the file whole.
        QCOMPARE(config_file::save(path, KeyboardConfig{}), QString());
        QCOMPARE(*config_file::load(path).config, KeyboardConfig{});

        // Errors name the file.
        const QString missing = dir.filePath(QStringLiteral("missing.orvalis"));
        // In the system's own words ("No such file or directory" on Linux).
        QFile absent(missing);
        // The open has to fail first, since that is what sets errorString. Comparing with that
        // text keeps the test independent of the system's language.
        QVERIFY(!absent.open(QIODevice::ReadOnly));
        QCOMPARE(config_file::load(missing).error,
            missing + QStringLiteral(": cannot read the file: ") + absent.errorString());
        QVERIFY(config_file::load(dir.path()).error.startsWith(dir.path() + QStringLiteral(": cannot read the file")));
        // The parent directories do not exist, and save reports this instead of creating them.
        const QString nowhere = dir.filePath(QStringLiteral("no/such/dir.orvalis"));
        QVERIFY(config_file::save(nowhere, config).startsWith(nowhere + QStringLiteral(": cannot write the file: ")));
        // A directory in the way is not replaced.
        QVERIFY(config_file::save(dir.path(), config).startsWith(dir.path() + QStringLiteral(": cannot write")));
        QVERIFY(QFileInfo(dir.path()).isDir());

        // A format error names the file as it was given.
        QFile bad(dir.filePath(QStringLiteral("bad.orvalis")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(example_with(3, "Button9|x"));
        // Closing flushes the buffered bytes, so load sees the complete file.
        bad.close();
        QCOMPARE(config_file::load(bad.fileName()).error,
            bad.fileName() + QStringLiteral(":3: there is no Button9; the keyboard has Button1 to Button4"));
    }

    void oversized_file_is_not_read()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.orvalis"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A valid start, padded with comment lines past the limit.
        file.write(example);
        // Each comment line is 1024 bytes: '#', 1022 letters and a line feed. The reader would
        // skip such lines, so size is the only reason to refuse the file.
        const QByteArray comment = "#" + QByteArray(1022, 'x') + "\n";
        // The loop ends at the first size above the limit. The example has 97 bytes, so 1023
        // comment lines give 1047649, still within 1048576, and one more gives 1048673.
        while (file.size() <= config_file::MAX_FILE_SIZE)
            file.write(comment);
        file.close();
        QCOMPARE(config_file::load(path).error,
            path
                + QStringLiteral(": the file is larger than 1048576 bytes, too large to be an Orvalis "
                                 "configuration"));
    }
};

// Runs with a QCoreApplication, so these tests need no display. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "test_config_file.moc"
