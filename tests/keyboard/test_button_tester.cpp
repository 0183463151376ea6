// SPDX-License-Identifier: MIT
// The button tester's reading of timed key and wheel events: combinations,
// single keys, typed strings and their timing, case, keys that no button has.
//
// Events are written as a small script: "@12" sets the time in milliseconds
// for what follows, "+Ctrl" presses a key, "-Ctrl" releases it, "*a" is an
// auto-repeated press. A single character is the key that types it.

#include "keyboard/button_tester.h"

#include <QtTest>

namespace {

using Received = ButtonTester::Received;
// Feeds scripted key events and wheel turns to a ButtonTester and checks what it reports, which
// buttons match, and its result texts and log. A row's script passes through run, which turns
// tokens into timed inputs and gathers what the tester returns; expected_list parses the row's
// expectation, and show turns both into text for comparison. Time is passed in with each event, so
// nothing waits and no event loop is needed. The tester counts buttons from 0, the rows from 1.
constexpr qint64 GAP = ButtonTester::STRING_GAP_MS;

// The two parts of a Qt key event the tester reads: the key code and the text it types, which is
// empty for modifiers and function keys.
struct ScriptKey {
    int key;
    QString text;
};

// Looks in the table first and otherwise goes by the first character. A longer name missing from
// the table would therefore pass as its first letter's key with the whole name as text, so new key
// names belong in the table. The name must not be empty.
ScriptKey script_key(const QString& name)
{
    // Space needs a name because scripts are split at blanks. Return, Tab and Esc carry control
    // characters as their text, as they do in Qt's events.
    static const QHash<QString, ScriptKey> named{
        {QStringLiteral("Ctrl"), {Qt::Key_Control, {}}},
        {QStringLiteral("Shift"), {Qt::Key_Shift, {}}},
        {QStringLiteral("Alt"), {Qt::Key_Alt, {}}},
        {QStringLiteral("Super"), {Qt::Key_Super_L, {}}},
        {QStringLiteral("Meta"), {Qt::Key_Meta, {}}},
        {QStringLiteral("Return"), {Qt::Key_Return, QStringLiteral("\r")}},
        {QStringLiteral("Tab"), {Qt::Key_Tab, QStringLiteral("\t")}},
        {QStringLiteral("Esc"), {Qt::Key_Escape, QStringLiteral("\x1b")}},
        {QStringLiteral("Space"), {Qt::Key_Space, QStringLiteral(" ")}},
        {QStringLiteral("Home"), {Qt::Key_Home, {}}},
        {QStringLiteral("F2"), {Qt::Key_F2, {}}},
        {QStringLiteral("F5"), {Qt::Key_F5, {}}},
        {QStringLiteral("F6"), {Qt::Key_F6, {}}},
        {QStringLiteral("F7"), {Qt::Key_F7, {}}},
        {QStringLiteral("F10"), {Qt::Key_F10, {}}},
    };
    if (const auto it = named.find(name); it != named.end())
        return *it;
    const QChar c = name.at(0);
    // Qt has one key code for both cases of a letter: "c" and "C" both give Key_A + 2, and only
    // the text keeps the case.
    if (c.isLetter() && c.unicode() < 128)
        return {Qt::Key_A + (c.toUpper().unicode() - 'A'), name};
    // For digits and ASCII punctuation Qt's key code equals the character code, so "1" becomes
    // Key_1.
    return {c.unicode(), name};
}

// Runs the script, then lets any string end; what the tester completed.
QList<Received> run(ButtonTester& tester, const QString& script)
{
    QList<Received> received;
    // A script without "@" has all its events at 0. Every run starts from 0 again while the tester
    // keeps its state, so a second script for the same tester must set later times itself.
    qint64 now = 0;
    for (const QString& token : script.split(u' ', Qt::SkipEmptyParts)) {
        const QChar kind = token.at(0);
        const QString rest = token.mid(1);
        // The time is absolute and may go backwards, which the log test uses.
        if (kind == u'@') {
            now = rest.toLongLong();
            continue;
        }
        const ScriptKey key = script_key(rest);
        const ButtonTester::KeyInput input{key.key, key.text, now, kind == u'*'};
        // Only "-" releases; "+" and "*" both press, and "*" also sets the repeat flag in the
        // input.
        received += kind == u'-' ? tester.key_release(input) : tester.key_press(input);
    }
    // Must come last: a character is held back while another could still join it, so "+a -a" would
    // otherwise yield nothing when the script ends there.
    received += tester.finish_string();
    return received;
}

// `text` typed as a keyboard types it, a character every `step` ms from
// `start`: Shift around each capital, a press and a release per character.
QString typed(const QString& text, qint64 start, qint64 step)
{
    QStringList tokens;
    qint64 t = start;
    for (const QChar c : text) {
        const QString key = c == u' ' ? QStringLiteral("Space") : QString(c);
        // Only capitals get a Shift; a symbol that needs Shift on a real keyboard is sent without
        // it.
        const bool shifted = c.isUpper();
        // "Hi" from 0 with step 10 gives "@0 +Shift +H -H -Shift @10 +i -i".
        tokens << QStringLiteral("@%1").arg(t);
        if (shifted)
            tokens << QStringLiteral("+Shift");
        tokens << u'+' + key << u'-' + key;
        if (shifted)
            tokens << QStringLiteral("-Shift");
        t += step;
    }
    return tokens.join(u' ');
}

// "Ctrl+C>1": received Ctrl+C, which Button 1 has; "F6>": no button has it.
QList<Received> expected_list(const QStringList& lines)
{
    QList<Received> list;
    for (const QString& line : lines) {
        // The last '>' is the separator, so an action may contain that character itself; each line
        // must end in '>' and its button list.
        const qsizetype split = line.lastIndexOf(u'>');
        Received received{line.left(split), {}};
        // "F5>1,3" gives the indexes 0 and 2. Empty parts are skipped so that "F6>" gives an empty
        // list instead of a button -1.
        for (const QString& n : line.mid(split + 1).split(u',', Qt::SkipEmptyParts))
            received.buttons.append(n.toInt() - 1);
        list.append(received);
    }
    return list;
}

// The reverse of expected_list, with entries joined as in "Ctrl+C>1 | Ctrl+V>4". Comparing such
// text makes a failed row readable in the output.
QString show(const QList<Received>& list)
{
    QStringList lines;
    for (const Received& received : list) {
        QStringList buttons;
        for (int b : received.buttons)
            buttons.append(QString::number(b + 1));
        lines.append(received.action + u'>' + buttons.join(u','));
    }
    return lines.join(QStringLiteral(" | "));
}

} // namespace

// Each test that needs a tester builds its own, so no held key or earlier result passes from one
// row to the next.
class TestButtonTester : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reading_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");

        // The buttons of most combination rows: 1 is Ctrl+C, 2 is F5, 3 is the string and 4 is
        // Ctrl+v, in lower case to show that matching ignores case.
        const QStringList mixed{
            QStringLiteral("Ctrl+C"), QStringLiteral("F5"), QStringLiteral("STR:Hi there"), QStringLiteral("Ctrl+v")};

        // Combinations: complete when the first key goes up, named as capture names them.
        QTest::newRow("Ctrl+C") << mixed << "@0 +Ctrl @8 +c @20 -c @28 -Ctrl" << QStringList{"Ctrl+C>1"};
        QTest::newRow("preset in lower case matches") << mixed << "+Ctrl +v -v -Ctrl" << QStringList{"Ctrl+V>4"};
        // Shift goes down first, yet Ctrl is named first; nothing follows the '>' because no
        // button has this combination.
        QTest::newRow("modifiers in capture's order")
            << mixed << "+Shift +Ctrl +s -s -Ctrl -Shift" << QStringList{"Ctrl+Shift+S>"};
        // Keys that are not modifiers keep the order of their presses, F10 before F2, and the
        // release of the second one adds no further entry.
        QTest::newRow("several keys with a modifier")
            << mixed << "+Ctrl +F10 +F2 -F2 -F10 -Ctrl" << QStringList{"Ctrl+F10+F2>"};
        // Each letter's release completes a combination while Ctrl stays down. Ctrl's own release
        // then reports nothing, unlike in the next row, where no other key came between.
        QTest::newRow("Ctrl held over two combinations")
            << mixed << "+Ctrl +c -c +v -v -Ctrl" << QStringList{"Ctrl+C>1", "Ctrl+V>4"};
        QTest::newRow("a modifier alone") << QStringList{"", "Ctrl"} << "+Ctrl -Ctrl" << QStringList{"Ctrl>2"};
        // Shift is named here because F5 has no text; with a character it only shows in the case
        // of the string.
        QTest::newRow("Shift with a key that types nothing")
            << mixed << "+Shift +F5 -F5 -Shift" << QStringList{"Shift+F5>"};
        // The script's "a" carries text, but with Alt held it counts as a key in a combination and
        // not as a typed character.
        QTest::newRow("Alt with a letter is no character")
            << QStringList{"Alt+a"} << "+Alt +a -a -Alt" << QStringList{"Alt+A>1"};
        QTest::newRow("Alt+Tab preset") << QStringList{"Alt+Tab"} << "+Alt +Tab -Tab -Alt" << QStringList{"Alt+TAB>1"};
        QTest::newRow("the X server's Super is GUI")
            << QStringList{"GUI+d"} << "+Super +d -d -Super" << QStringList{"GUI+D>1"};
        QTest::newRow("Meta is GUI") << QStringList{"GUI+d"} << "+Meta +d -d -Meta" << QStringList{"GUI+D>1"};

        // Single keys without modifiers.
        QTest::newRow("F5") << mixed << "+F5 -F5" << QStringList{"F5>2"};
        QTest::newRow("Return, Tab and Escape are keys like any other") << QStringList{"ENTER", "TAB",
            "ESC"} << "@0 +Return -Return @200 +Tab -Tab @400 +Esc -Esc" << QStringList{"ENTER>1", "TAB>2", "ESC>3"};
        QTest::newRow("a letter alone is its key name") << QStringList{"A"} << "+a -a" << QStringList{"A>1"};
        // One character alone is reported by its key name, not as "STR:a", though it still matches
        // a button set to that string.
        QTest::newRow("a letter alone matches a one-letter string")
            << QStringList{"STR:a"} << "+a -a" << QStringList{"A>1"};
        QTest::newRow("Space alone is SPACE") << QStringList{"SPACE"} << "+Space -Space" << QStringList{"SPACE>1"};
        // The fallback name is Qt's key code in decimal, here that of Key_Home.
        QTest::newRow("a key without a name") << mixed << "+Home -Home" << QStringList{"Key_16777232>"};
        // One press makes one entry that lists both buttons; the empty one between them is passed
        // over.
        QTest::newRow("two buttons with one action")
            << QStringList{"F5", "", "f5"} << "+F5 -F5" << QStringList{"F5>1,3"};

        // Strings: characters closer together than the gap.
        QTest::newRow("a string typed at the keyboard's pace")
            << mixed << typed(QStringLiteral("Hi there"), 0, 12) << QStringList{"STR:Hi there>3"};
        QTest::newRow("a string's case does not matter")
            << QStringList{"STR:hI THERE"} << typed(QStringLiteral("Hi there"), 0, 12) << QStringList{"STR:Hi there>1"};
        // The gap is inclusive: y exactly GAP after x still joins it, and one millisecond more, in
        // the next row, leaves two single keys reported by name.
        QTest::newRow("characters just within the gap are one string")
            << QStringList() << QStringLiteral("@0 +x -x @%1 +y -y").arg(GAP) << QStringList{"STR:xy>"};
        QTest::newRow("characters just past the gap are two presses")
            << QStringList() << QStringLiteral("@0 +x -x @%1 +y -y").arg(GAP + 1) << QStringList{"X>", "Y>"};
        // Ties the gap to less than 150 ms, while the strings typed at 12 ms a character need it
        // to be at least 12. A change of STRING_GAP_MS outside that range breaks these rows.
        QTest::newRow("a person's two presses")
            << QStringList{"F5", "A"} << "@0 +a -a @150 +a -a" << QStringList{"A>2", "A>2"};
        QTest::newRow("a string then another after a pause")
            << QStringList() << typed(QStringLiteral("ab"), 0, 10) + u' ' + typed(QStringLiteral("cd"), 500, 10)
            << QStringList{"STR:ab>", "STR:cd>"};
        // Repeats neither complete the press nor start another, so 540 ms of holding gives one
        // entry.
        QTest::newRow("a held key repeating is one press")
            << mixed << "@0 +F5 @500 *F5 @530 *F5 @540 -F5" << QStringList{"F5>2"};

        // A combination ends a string and is read on its own.
        QTest::newRow("a string interrupted by a combination")
            << mixed << typed(QStringLiteral("Hi"), 0, 10) + QStringLiteral(" @25 +Ctrl @30 +c -c -Ctrl")
            << QStringList{"STR:Hi>", "Ctrl+C>1"};
        // The string starts 5 ms after the combination, with its own Shift for the capital;
        // neither leaks into the other.
        QTest::newRow("a combination, then a string")
            << mixed << QStringLiteral("@0 +Ctrl +c -c -Ctrl ") + typed(QStringLiteral("Hi there"), 5, 12)
            << QStringList{"Ctrl+C>1", "STR:Hi there>3"};
        QTest::newRow("a key without text ends a string")
            << mixed << typed(QStringLiteral("ab"), 0, 10) + QStringLiteral(" @25 +F5 -F5")
            << QStringList{"STR:ab>", "F5>2"};

        // What the tester did not see go down does not come up.
        QTest::newRow("releases of keys never pressed") << mixed << "-Ctrl -c -F5" << QStringList();
    }

    void reading()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, script);
        QFETCH(QStringList, expected);

        ButtonTester tester(buttons);
        // The left side is what the tester reported, the right side the row's list brought into
        // the same form.
        QCOMPARE(show(run(tester, script)), show(expected_list(expected)));
    }

    // Each row says what matched it last; the rest is listed once each, newest last.
    void results()
    {
        ButtonTester tester({QStringLiteral("Ctrl+c"), QStringLiteral("F5"), QString(), QStringLiteral("GUI+d")});
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tester.result_text(i), QStringLiteral("Not pressed yet"));

        // The same tester sees one matched combination and three presses that no button has, F6
        // twice.
        run(tester, QStringLiteral("@0 +Ctrl +c -c -Ctrl @100 +F6 -F6 @200 +F7 -F7 @300 +F6 -F6"));
        QCOMPARE(tester.result_text(0), QStringLiteral("Works: received Ctrl+C"));
        QCOMPARE(tester.result_text(1), QStringLiteral("Not pressed yet"));
        QCOMPARE(tester.result_text(2), QStringLiteral("Not pressed yet"));
        // The second F6 moves its entry to the end, so the list is F7, F6 and not F6, F7, F6.
        QCOMPARE(tester.unmatched(), (QStringList{"F7", "F6"}));
        QCOMPARE(ButtonTester::unmatched_text(QStringLiteral("F6")),
            QStringLiteral("Received F6, which no button is set to"));

        // An empty row is never matched, whatever arrives.
        run(tester, QStringLiteral("@400 +Return -Return"));
        QCOMPARE(tester.result_text(2), QStringLiteral("Not pressed yet"));
    }

    // Keys released while the tester had no focus are forgotten, not held forever.
    void focus_lost_with_keys_down()
    {
        ButtonTester tester({QStringLiteral("F5")});
        // Leaves Ctrl down at the end of the script, as when the window loses focus before the
        // release arrives.
        run(tester, QStringLiteral("@0 +Ctrl"));
        // Without this call F5 would be read as Ctrl+F5 and match no button.
        tester.release_all();
        QCOMPARE(show(run(tester, QStringLiteral("@10 +F5 -F5"))), QStringLiteral("F5>1"));
    }

    void scroll_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        QTest::addColumn<QString>("text");

        QTest::newRow("not turned") << QList<int>{} << 0 << 0 << "Not turned yet";
        // One wheel click is 120 in Qt's units, positive for up; the text names up before down and
        // puts the counts in brackets.
        QTest::newRow("clicks each way") << QList<int>{120, 120, -120} << 2 << 1 << "Scroll: up (2), Scroll: down (1)";
        QTest::newRow("down only") << QList<int>{-120} << 0 << 1 << "Scroll: down (1)";
        QTest::newRow("two clicks in one event") << QList<int>{240} << 2 << 0 << "Scroll: up (2)";
        // The parts add up to 160: the third reaches 120 and counts as a click, and the remaining
        // 40 are too little for a second.
        QTest::newRow("a fine wheel adds up to a click") << QList<int>{40, 40, 40, 40} << 1 << 0 << "Scroll: up (1)";
        // No stretch in one direction gets beyond 60, so no click is reached.
        QTest::newRow("turning back starts afresh") << QList<int>{60, -60, 60} << 0 << 0 << "Not turned yet";
        // A sideways turn has a vertical delta of 0, which must count for neither direction.
        QTest::newRow("sideways scrolling is no click") << QList<int>{0, 0} << 0 << 0 << "Not turned yet";
    }

    void scroll()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, up);
        QFETCH(int, down);
        QFETCH(QString, text);

        ButtonTester tester({});
        for (int delta : deltas)
            tester.wheel(delta, 0);
        QCOMPARE(tester.scroll_count(ButtonTester::Scroll::Up), up);
        QCOMPARE(tester.scroll_count(ButtonTester::Scroll::Down), down);
        QCOMPARE(tester.scroll_text(), text);
    }

    // The milliseconds between events, as a firmware developer reads them.
    void log()
    {
        ButtonTester tester({});
        // The last press is stamped 1003, earlier than the 1011 before it. The log shows +0
        // instead of -8, and the wheel's +17 is counted from 1003 to 1020.
        run(tester, QStringLiteral("@1000 +Shift @1004 +h @1010 -h @1011 -Shift @1003 +F5"));
        tester.wheel(-120, 1020);
        QCOMPARE(tester.log(),
            (QStringList{
                "    first  press Shift",
                "    +4 ms  press H \"h\"",
                "    +6 ms  release H \"h\"",
                "    +1 ms  release Shift",
                "    +0 ms  press F5",
                "   +17 ms  Scroll: down",
            }));

        // As many events as the log holds, on top of the six above, so the oldest lines must have
        // been dropped. The repeated presses are logged, marked as such, even though they count as
        // no new press.
        for (int i = 0; i < ButtonTester::LOG_LENGTH; ++i)
            tester.key_press({Qt::Key_F6, {}, 2000 + i, true});
        QCOMPARE(tester.log().size(), ButtonTester::LOG_LENGTH);
        QCOMPARE(tester.log().last(), QStringLiteral("    +1 ms  press F6 (repeat)"));
    }

    void desktop_may_take_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("taken");

        QTest::newRow("GUI+d preset") << "GUI+d" << true;
        QTest::newRow("GUI alone") << "GUI" << true;
        // GUI counts wherever it stands among the modifiers, not only at the start.
        QTest::newRow("GUI after other modifiers") << "Ctrl+Shift+GUI+S" << true;
        QTest::newRow("Alt+Tab preset") << "Alt+Tab" << true;
        QTest::newRow("Alt+TAB as captured") << "Alt+TAB" << true;
        QTest::newRow("Alt+F4") << "Alt+F4" << true;
        QTest::newRow("console switch") << "Ctrl+Alt+F2" << true;
        // Together with the row above this shows that the number after F matters, not just
        // Ctrl+Alt with some function key.
        QTest::newRow("Ctrl+Alt+F13 is no console") << "Ctrl+Alt+F13" << false;
        QTest::newRow("Ctrl+c") << "Ctrl+c" << false;
        // The "STR:" prefix makes the rest plain characters to type, so no GUI key is involved.
        QTest::newRow("a string that spells GUI+d") << "STR:GUI+d" << false;
        QTest::newRow("F5") << "F5" << false;
        QTest::newRow("no action") << "" << false;
    }

    // The check is static and looks at the action's text alone, so no tester or events are needed.
    void desktop_may_take()
    {
        QFETCH(QString, action);
        QFETCH(bool, taken);
        QCOMPARE(ButtonTester::desktop_may_take(action), taken);
    }
};

// Runs without an application object, which suffices because the tester is called directly and
// gets its times as arguments.
QTEST_APPLESS_MAIN(TestButtonTester)
#include "test_button_tester.moc"
