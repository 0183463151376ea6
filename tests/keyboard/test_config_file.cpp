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
    // Splitting leaves an empty seventh part after the last line feed, and joining turns it back
    // into that line feed. The line number counts from 1, as in the error messages, and has to
    // name an existing part.
    QList<QByteArray> lines = example.split('\n');
    lines[line_number - 1] = line;
    return lines.join('\n');
}

// Drops the error: a configuration that the writer refuses comes back as empty text.
QByteArray write_text(const KeyboardConfig& config)
{
    return config_format::write(config).text;
}

// The marker for a file that cannot be opened keeps that case apart from an empty file, so a
// missing file fails a comparison with real contents.
QByteArray file_contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

namespace QTest {
// Makes a failed QCOMPARE print both configurations as file text. Qt Test releases the result with
// delete[], so it has to come from qstrdup, which also copies the bytes before the temporary array
// is gone.
template <> char* toString(const KeyboardConfig& config)
{
    return qstrdup(write_text(config).constData());
}
} // namespace QTest

// The first tests work on text alone, through config_format::read and write; the later ones go
// through config_file::save and load inside a temporary directory. In both, a result carries
// either a configuration or an error message, and the tests check both sides of that.
class TestConfigFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valid_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<KeyboardConfig>("expected");

        const KeyboardConfig example_config = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
        QTest::newRow("the example") << example << example_config;
        // The entries stand in reverse order, and a line holding only blanks and a tab is skipped.
        // "#Button1|not this" is a comment, so it neither sets the action nor counts as a second
        // entry for Button1.
        QTest::newRow("comments, blank lines, any order, no final line feed")
            << QByteArray("# Orvalis configuration 1\n# my layout\n\nSCROLL_DIR=-1\n  \t\nButton4|\n"
                          "#Button1|not this\nButton3|STR:Hi there\nButton2|Ctrl+c\nButton1|ESC")
            << example_config;
        // The copy is needed because replace() changes the array it is called on, and the shared
        // example is const.
        QTest::newRow("CRLF line ends") << QByteArray(example).replace("\n", "\r\n") << example_config;
        // The three bytes stand before the header, so the reader has to drop them before it
        // compares the first line.
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + example << example_config;
        // The value 5 is kept as it is: the reader takes whole numbers other than 1 and -1.
        QTest::newRow("UTF-8 action, other scroll value")
            << example_with(2, "Button1|STR:Grüße €").replace("SCROLL_DIR=-1", "SCROLL_DIR=5")
            << make_config({"STR:Grüße €", "Ctrl+c", "STR:Hi there", ""}, 5);
        // A '#' starts a comment only at the beginning of a line, and a '=' inside a button's
        // action does not turn the line into a scroll entry.
        QTest::newRow("actions with '=', '#' and inner blanks")
            << example_with(3, "Button2|STR:a = #b") << make_config({"ESC", "STR:a = #b", "STR:Hi there", ""}, -1);
    }

    void valid_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(KeyboardConfig, expected);
        const config_format::ReadResult read = config_format::read(QStringLiteral("my.orvalis"), text);
        // This has to come before the dereference below: on failure it leaves the test and prints
        // the reader's message, so an empty optional is not read.
        QVERIFY2(read.config.has_value(), qPrintable(read.error));
        QCOMPARE(*read.config, expected);
        QVERIFY(read.error.isEmpty());
    }

    // Each row gives the whole message, made of the file name, the line number and the reason.
    // Rewording a message in the reader therefore means changing its row here.
    void invalid_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");

        // Spares the rows the conversions: the message column is a QString, while the rows pass
        // plain literals.
        const auto row = [](const char* name, const QByteArray& text, const char* error) {
            QTest::newRow(name) << text << QString::fromUtf8(error);
        };
        row("empty file", "",
            "my.orvalis:1: the file is empty; an Orvalis configuration begins with "
            "'# Orvalis configuration 1'");
        row("not a configuration", "Button1|ESC\n",
            "my.orvalis:1: not an Orvalis configuration file: the first line must be '# Orvalis configuration 1'");
        row("newer version", example_with(1, "# Orvalis configuration 2"),
            "my.orvalis:1: this file is in format version 2, which is newer than this program reads (version 1); "
            "a newer Orvalis wrote it");
        // 1.5 is more than 1, yet it is reported as unknown and not as newer; the version 2 row
        // above is the one that gets the newer message.
        row("unknown version", example_with(1, "# Orvalis configuration 1.5"),
            "my.orvalis:1: unknown format version '1.5'; this program reads version 1");
        row("no version", example_with(1, "# Orvalis configuration "),
            "my.orvalis:1: unknown format version ''; this program reads version 1");
        row("stray text", example_with(4, "hello"),
            "my.orvalis:4: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not 'hello'");
        // Blanks before a key are not trimmed, so the line is not recognised as an entry, and the
        // message quotes it with its blank.
        row("indented entry", example_with(2, " Button1|ESC"),
            "my.orvalis:2: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not ' Button1|ESC'");
        row("lower-case key", example_with(2, "button1|ESC"),
            "my.orvalis:2: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not 'button1|ESC'");
        // Only the start of the line is quoted, followed by three dots, which keeps the message
        // short however long the line is.
        row("long stray line is cut", example_with(2, QByteArray(100, 'x')),
            "my.orvalis:2: expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not "
            "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'");
        row("button 5", example_with(5, "Button5|F5"),
            "my.orvalis:5: there is no Button5; the keyboard has Button1 to Button4");
        row("button 0", example_with(2, "Button0|ESC"),
            "my.orvalis:2: there is no Button0; the keyboard has Button1 to Button4");
        // Files are stricter here than keyboard replies: protocol::parse_config_reply reads
        // "Button01|B" as an entry for the first button.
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
        row("scroll with a blank", example_with(6, "SCROLL_DIR= -1"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not ' -1'");
        // A plus sign is refused in a file, while the reply parser accepts "SCROLL_DIR=+7" as 7.
        row("scroll with a plus", example_with(6, "SCROLL_DIR=+1"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not '+1'");
        // The digits are fine, but the value does not fit an int, so it gets the same message as a
        // text that is no number.
        row("scroll out of range", example_with(6, "SCROLL_DIR=99999999999"),
            "my.orvalis:6: SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), "
            "not '99999999999'");
        row("missing button", example_with(4, "# Button3 left out"),
            "my.orvalis:6: the file ends without an entry for Button3");
        row("missing scroll", example_with(6, ""), "my.orvalis:6: the file ends without a SCROLL_DIR entry");
        // All the entries are missing, but only the first one, Button1, is reported.
        row("only the header", "# Orvalis configuration 1\n",
            "my.orvalis:1: the file ends without an entry for Button1");
        row("invalid UTF-8", example_with(3, "Button2|STR:\xff"), "my.orvalis:3: not valid UTF-8 text");
        // Actions that would not read back the same from the keyboard.
        row("';' in an action", example_with(4, "Button3|STR:a;b"),
            "my.orvalis:4: Button 3's action contains ';', which would end its entry early");
        // The key ends at the first bar, which leaves "a|b" as the action, and that is what gets
        // refused.
        row("second '|'", example_with(2, "Button1|a|b"),
            "my.orvalis:2: Button 1's action contains '|', which would make its entry unreadable");
        // The blank after the bar belongs to the action. It is reported and not trimmed away, so
        // the user learns that it would be lost.
        row("leading blank in an action", example_with(3, "Button2| Ctrl+c"),
            "my.orvalis:3: Button 2's action begins or ends with white space, which is lost when it is read back");
        row("trailing tab in an action", example_with(5, "Button4|F5\t"),
            "my.orvalis:5: Button 4's action begins or ends with white space, which is lost when it is read back");
    }

    void invalid_files()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const config_format::ReadResult read = config_format::read(QStringLiteral("my.orvalis"), text);
        QVERIFY(!read.config.has_value());
        QCOMPARE(read.error, error);
    }

    void writing()
    {
        // Compared byte for byte, which fixes the order of the entries and the final line feed.
        QCOMPARE(write_text(make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1)), example);
        QCOMPARE(write_text(KeyboardConfig{}),
            QByteArray("# Orvalis configuration 1\nButton1|\nButton2|\nButton3|\nButton4|\nSCROLL_DIR=1\n"));

        // What is written reads back the same.
        for (const KeyboardConfig& config :
            {make_config({"STR:Grüße €", "Ctrl+Alt+Shift+GUI", "STR:#not a comment", "Key_16777399"}, 5),
                make_config({"", "", "", "F1"}, -2147483647 - 1)}) {
            // The two cases cover non-ASCII text, a '#' inside an action, empty actions and the
            // smallest int. That int is written as -2147483647 - 1 because the literal 2147483648
            // does not fit an int. The name "x" matters only in an error message.
            const config_format::ReadResult read = config_format::read(QStringLiteral("x"), write_text(config));
            QVERIFY2(read.config.has_value(), qPrintable(read.error));
            QCOMPARE(*read.config, config);
        }
    }

    // The button column counts from 1, as the messages do; the test subtracts 1 to get the index
    // into the actions.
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
        const config_format::WriteResult written = config_format::write(config);
        // A refusal must not leave half a text behind: the text is empty and the error is set.
        QVERIFY(written.text.isEmpty());
        QCOMPARE(written.error, error);

        // On disk: the refusal names the file, and what was there stays.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.orvalis"));
        // Puts a valid file in place first, so that there is something the refused save could
        // damage. An empty string from save() means success.
        QCOMPARE(config_file::save(path, KeyboardConfig{}), QString());
        const QByteArray before = file_contents(path);
        // The error has the path in front but no line number, since it concerns a configuration in
        // memory and not a line of a file.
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
        // The default configuration makes a shorter text than the one it replaces, so writing over
        // the old file without cutting it would leave old lines at the end.
        QCOMPARE(*config_file::load(path).config, KeyboardConfig{});

        // Errors name the file.
        const QString missing = dir.filePath(QStringLiteral("missing.orvalis"));
        // In the system's own words ("No such file or directory" on Linux).
        QFile absent(missing);
        // The open has to fail here, because only then does errorString() hold the system's
        // message that the next check expects.
        QVERIFY(!absent.open(QIODevice::ReadOnly));
        QCOMPARE(config_file::load(missing).error,
            missing + QStringLiteral(": cannot read the file: ") + absent.errorString());
        // A directory cannot be read as a file. Only the start of the message is checked, as the
        // rest depends on the system.
        QVERIFY(config_file::load(dir.path()).error.startsWith(dir.path() + QStringLiteral(": cannot read the file")));
        const QString nowhere = dir.filePath(QStringLiteral("no/such/dir.orvalis"));
        QVERIFY(config_file::save(nowhere, config).startsWith(nowhere + QStringLiteral(": cannot write the file: ")));
        // A directory in the way is not replaced.
        QVERIFY(config_file::save(dir.path(), config).startsWith(dir.path() + QStringLiteral(": cannot write")));
        QVERIFY(QFileInfo(dir.path()).isDir());

        // A format error names the file as it was given.
        QFile bad(dir.filePath(QStringLiteral("bad.orvalis")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(example_with(3, "Button9|x"));
        // Closing writes out the buffered bytes, so that load() finds the whole line.
        bad.close();
        // The line number follows the path directly, as in path:3:, while errors about the file as
        // a whole have a blank after the colon.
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
        // One '#', 1022 letters and a line feed make 1024 bytes. 1024 such lines are 1048576
        // bytes, and the example in front of them takes the file past the limit.
        const QByteArray comment = "#" + QByteArray(1022, 'x') + "\n";
        // Goes on at exactly the limit as well, because only a file larger than that is refused.
        while (file.size() <= config_file::MAX_FILE_SIZE)
            file.write(comment);
        file.close();
        QCOMPARE(config_file::load(path).error,
            path
                + QStringLiteral(": the file is larger than 1048576 bytes, too large to be an Orvalis "
                                 "configuration"));
    }
};

QTEST_GUILESS_MAIN(TestConfigFile)
#include "test_config_file.moc"
