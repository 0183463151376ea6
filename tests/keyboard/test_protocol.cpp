// SPDX-License-Identifier: MIT
// Building the two requests and reading replies.

#include "keyboard/protocol.h"

#include <QtTest>

using protocol::ButtonEntry;
using protocol::ReplyEntry;
using protocol::ScrollEntry;
using Entries = QList<ReplyEntry>;

namespace QTest {
// Lets a failed QCOMPARE print the entries. The index is shown as stored, so Button1 appears as
// Button[0]. The action is filled in last, so that a "%1" inside it is not taken for a place to
// fill.
template <> char* toString(const Entries& entries)
{
    QStringList parts;
    for (const ReplyEntry& entry : entries) {
        if (const auto* b = std::get_if<ButtonEntry>(&entry))
            parts << QStringLiteral("Button[%1]=\"%2\"").arg(b->index).arg(b->action);
        else
            parts << QStringLiteral("Scroll=%1").arg(std::get<ScrollEntry>(entry).value);
    }
    return qstrdup(parts.join(QStringLiteral(", ")).toUtf8().constData());
}
} // namespace QTest

// The tests follow the path of a configuration: set_config_request() builds the line to send,
// decode_reply() turns received bytes into text, parse_config_reply() splits that into entries,
// and read_config_reply() settles the entries into one configuration. The last tests join these
// steps into a round trip.
class TestProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requests()
    {
        QCOMPARE(protocol::get_config_request(), QByteArray("GET_CONFIG\n"));
        // Semicolons stand between the entries and not after the last one; a line feed ends the
        // request.
        QCOMPARE(protocol::set_config_request({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1),
            QByteArray("SET_CONFIG Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1\n"));
        // An empty action still gets its entry with the bar, so a request names all four buttons.
        QCOMPARE(protocol::set_config_request({}, 1),
            QByteArray("SET_CONFIG Button1|;Button2|;Button3|;Button4|;SCROLL_DIR=1\n"));
        // Actions travel unchanged, separators and all, as UTF-8.
        QCOMPARE(protocol::set_config_request({"STR: a;b|c ", "Ä", "", ""}, 5),
            QByteArray("SET_CONFIG Button1|STR: a;b|c ;Button2|\xc3\x84;Button3|;Button4|;SCROLL_DIR=5\n"));
    }

    void decode_reply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line with CRLF") << QByteArray("OK\r\n") << QStringLiteral("OK");
        QTest::newRow("only white space") << QByteArray(" \t \r\n") << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
        // 0xc3 opens a two-byte character, but 0x28 cannot continue it. Only the broken byte is
        // dropped, and 0x28 stays as "(".
        QTest::newRow("only invalid UTF-8") << QByteArray("\xff\xfe\xc3\x28\n") << QStringLiteral("(");
        QTest::newRow("invalid bytes only") << QByteArray("\xff\xfe\x80\n") << QString();
        // The literal is split because B is a hex digit and would otherwise be read as part of the
        // \xff escape.
        QTest::newRow("invalid bytes dropped inside") << QByteArray("Button1|A\xff"
                                                                    "B\n")
                                                      << QStringLiteral("Button1|AB");
        // Two bytes of a three-byte character are followed by A; the A must not be lost along with
        // them.
        QTest::newRow("truncated sequence before ASCII") << QByteArray("\xe2\x82"
                                                                       "A")
                                                         << QStringLiteral("A");
        // 0xc0 0xaf is a two-byte spelling of '/', which UTF-8 forbids, so it must not turn into a
        // slash.
        QTest::newRow("overlong form dropped") << QByteArray("\xc0\xaf"
                                                             "x")
                                               << QStringLiteral("x");
        QTest::newRow("encoded surrogate dropped") << QByteArray("\xed\xa0\x80"
                                                                 "x")
                                                   << QStringLiteral("x");
        QTest::newRow("valid multibyte kept")
            << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << QStringLiteral("é€\U0001F600");
        // White space is trimmed at the two ends only.
        QTest::newRow("inner blanks kept") << QByteArray("  a  b  \n") << QStringLiteral("a  b");
    }

    void decode_reply()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(protocol::decode_reply(bytes), expected);
    }

    void parse_config_reply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Entries>("expected");

        QTest::newRow("full configuration") << "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1"
                                            << Entries{ButtonEntry{0, "ESC"}, ButtonEntry{1, "Ctrl+c"},
                                                   ButtonEntry{2, "STR:Hi there"}, ButtonEntry{3, ""}, ScrollEntry{-1}};
        // A reply without any entry is not an error; it gives an empty list.
        QTest::newRow("no valid entry") << "OK" << Entries{};
        QTest::newRow("one button") << "Button2|Ctrl+Alt+X" << Entries{ButtonEntry{1, "Ctrl+Alt+X"}};
        // Each entry fails for its own reason: numbers outside 1 to 4, wrong case, a different
        // word, a second bar and a missing number.
        QTest::newRow("skipped buttons") << "Button5|X;Button0|X;button1|X;Buttons1|X;Button1|A|B;Button|X;Button-1|X"
                                         << Entries{};
        QTest::newRow("skipped scroll values")
            << "SCROLL_DIR=abc;SCROLL_DIR=;SCROLL_DIR=1.5;SCROLL_DIR=- 1" << Entries{};
        // Entries are not trimmed before their key is checked, so the blank after a semicolon
        // makes the key unknown.
        QTest::newRow("entries after a blank are skipped")
            << "Button1|A; Button2|X; SCROLL_DIR=1" << Entries{ButtonEntry{0, "A"}};
        // Replies are read more loosely than files: blanks around the number and the action are
        // dropped, and "+1" and "01" both mean Button1, which has index 0.
        QTest::newRow("tolerant numbers and trimmed action")
            << "Button 3 |  F5  ;Button+1|A;Button01|B"
            << Entries{ButtonEntry{2, "F5"}, ButtonEntry{0, "A"}, ButtonEntry{0, "B"}};
        // The value ends at a second '=', so "-1=9" is read as -1.
        QTest::newRow("scroll with blanks and a second '='")
            << "SCROLL_DIR= -1 ;SCROLL_DIR=-1=9;SCROLL_DIR=+7"
            << Entries{ScrollEntry{-1}, ScrollEntry{-1}, ScrollEntry{7}};
        // The bar does not make it a button entry, and "1|x" is not a number, so nothing is left.
        QTest::newRow("scroll entry with '|' is only a scroll entry") << "SCROLL_DIR=1|x" << Entries{};
        // A value that does not fit an int is skipped, not cut down to the nearest limit.
        QTest::newRow("scroll out of int range is skipped") << "SCROLL_DIR=99999999999" << Entries{};
        QTest::newRow("scroll at int limits") << "SCROLL_DIR=2147483647;SCROLL_DIR=-2147483648"
                                              << Entries{ScrollEntry{2147483647}, ScrollEntry{-2147483647 - 1}};
        // Repeated entries all stay in the list, in the order received; read_config_reply() is
        // what lets the last one win.
        QTest::newRow("later entries win in order")
            << "Button1|A;Button1|B;SCROLL_DIR=1;SCROLL_DIR=-1"
            << Entries{ButtonEntry{0, "A"}, ButtonEntry{0, "B"}, ScrollEntry{1}, ScrollEntry{-1}};
        QTest::newRow("empty entries") << ";;Button4|Z;;" << Entries{ButtonEntry{3, "Z"}};
        QTest::newRow("case-sensitive scroll key") << "scroll_dir=-1" << Entries{};
    }

    void parse_config_reply()
    {
        QFETCH(QString, reply);
        QFETCH(Entries, expected);
        QCOMPARE(protocol::parse_config_reply(reply), expected);
    }

    void saved_configuration_reads_back()
    {
        const protocol::ButtonActions actions{"ESC", "Ctrl+Shift+S", "STR:hello world", ""};
        const QByteArray line = protocol::set_config_request(actions, -1);
        // Cuts off the command word, so that the rest looks like a reply. The line feed at its end
        // goes when decode_reply() trims.
        const QString payload = protocol::decode_reply(line.mid(int(strlen("SET_CONFIG "))));
        // The expected list is in parentheses because the commas inside the braces would otherwise
        // split it into several macro arguments.
        QCOMPARE(protocol::parse_config_reply(payload),
            (Entries{ButtonEntry{0, "ESC"}, ButtonEntry{1, "Ctrl+Shift+S"}, ButtonEntry{2, "STR:hello world"},
                ButtonEntry{3, ""}, ScrollEntry{-1}}));
    }

    void reply_as_a_configuration_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<bool>("scroll_reported");
        QTest::newRow("full configuration") << "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1"
                                            << QStringList{"ESC", "Ctrl+c", "STR:Hi there", ""} << -1 << true;
        // QStringList(4) is four empty strings. The scroll value 1 is only the default here, which
        // the false in the last column tells apart from a reported 1.
        QTest::newRow("no valid entry: empty buttons, normal scrolling") << "OK" << QStringList(4) << 1 << false;
        QTest::newRow("one button") << "Button2|Ctrl+Alt+X" << QStringList{"", "Ctrl+Alt+X", "", ""} << 1 << false;
        // The invalid "SCROLL_DIR=x" comes last but is skipped, so the 5 before it stands.
        QTest::newRow("the last valid entry wins") << "Button1|A;Button1|B;SCROLL_DIR=-1;SCROLL_DIR=5;SCROLL_DIR=x"
                                                   << QStringList{"B", "", "", ""} << 5 << true;
    }

    void reply_as_a_configuration()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, actions);
        QFETCH(int, scroll);
        QFETCH(bool, scroll_reported);
        const protocol::ConfigReply read = protocol::read_config_reply(reply);
        QCOMPARE(read.entries, protocol::parse_config_reply(reply));
        KeyboardConfig expected;
        // Copies without checking the length, so each row has to list exactly as many actions as
        // there are buttons, which is four.
        std::copy(actions.begin(), actions.end(), expected.actions.begin());
        expected.scroll_direction = scroll;
        QCOMPARE(read.config, expected);
        QCOMPARE(read.scroll_reported, scroll_reported);
    }

    // The actions refused as unsafe are exactly those that do not come back
    // the same from the keyboard.
    void wire_problems_match_the_round_trip_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("safe");
        QTest::newRow("key") << "ESC" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("text with inner blanks") << "STR:Hi  there" << true;
        QTest::newRow("equals signs and plus") << "STR:a=b+c" << true;
        QTest::newRow("non-ASCII") << "STR:Grüße €" << true;
        QTest::newRow("semicolon") << "STR:a;b" << false;
        QTest::newRow("single key ';'") << ";" << false;
        QTest::newRow("bar") << "STR:a|b" << false;
        QTest::newRow("line feed") << "STR:a\nb" << false;
        QTest::newRow("leading blank") << " ESC" << false;
        QTest::newRow("trailing tab") << "ESC\t" << false;
        // Trimming turns the blank into an empty action, which is not what was sent.
        QTest::newRow("only a blank") << " " << false;
    }

    void wire_problems_match_the_round_trip()
    {
        QFETCH(QString, action);
        QFETCH(bool, safe);
        // The action is tried in each position, because what follows it in the line differs from
        // button to button.
        for (int button = 0; button < protocol::BUTTON_COUNT; ++button) {
            KeyboardConfig config;
            config.actions[std::size_t(button)] = action;
            // Not the default 1, so that a lost scroll entry shows. With "STR:a\nb" on Button4 the
            // payload ends after "STR:a", and the scroll value is read back as 1.
            config.scroll_direction = -1;
            const QByteArray line = protocol::set_config_request(config);
            QCOMPARE(line, protocol::set_config_request(config.actions, config.scroll_direction));
            // What the keyboard would answer is the payload, up to the first line feed.
            const QByteArray payload = line.mid(int(strlen("SET_CONFIG "))).split('\n').first();
            // Takes the verdict from a real round trip. "STR:a;b" on Button1 splits into
            // "Button1|STR:a" and "b"; the second part is skipped, and the action comes back as
            // "STR:a".
            const bool reads_back = protocol::read_config_reply(protocol::decode_reply(payload)).config == config;
            QCOMPARE(reads_back, safe);

            const std::optional<QString> problem = protocol::config_wire_problem(config);
            QCOMPARE(!problem.has_value(), safe);
            // The two checks report differently: this one returns an empty text when there is no
            // problem, the one for a whole configuration an empty optional. Both have to agree
            // with the round trip.
            QCOMPARE(protocol::action_wire_problem(action).isEmpty(), safe);
            if (problem)
                QVERIFY2(
                    problem->startsWith(QStringLiteral("Button %1's action ").arg(button + 1)), qPrintable(*problem));
        }
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
