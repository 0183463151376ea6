// SPDX-License-Identifier: MIT
// Key names from key codes and texts, and the rule that joins held keys into
// one combination text.

#include "keyboard/key_names.h"

#include <QtTest>

// Both functions under test depend on their arguments alone, so each test is a table of inputs and
// results. qt_key_to_string() turns one key press into a name, and combine_keys() joins a set of
// such names.
class TestKeyNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The groups follow the order in which the rules apply: named keys, then letters and digits by
    // key code, then the text, and last the key code written as a number.
    void key_name_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // Named keys win over whatever text the press carries.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << QStringLiteral("\x1b") << QStringLiteral("ESC");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << QStringLiteral("\t") << QStringLiteral("TAB");
        QTest::newRow("Return") << int(Qt::Key_Return) << QStringLiteral("\r") << QStringLiteral("ENTER");
        // Both Enter keys give the same name, so a combination does not tell them apart.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << QStringLiteral("\r") << QStringLiteral("ENTER");
        // The name wins although " " is printable; with an unknown key code the same text stays a
        // plain blank, as a row further down shows.
        QTest::newRow("Space with its text") << int(Qt::Key_Space) << QStringLiteral(" ") << QStringLiteral("SPACE");
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << QStringLiteral("\b") << QStringLiteral("BACKSPACE");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << QStringLiteral("\x7f") << QStringLiteral("DELETE");
        QTest::newRow("Caps Lock") << int(Qt::Key_CapsLock) << QString() << QStringLiteral("CAPS_LOCK");
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << QString() << QStringLiteral("PRIOR");
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << QString() << QStringLiteral("NEXT");
        QTest::newRow("Control") << int(Qt::Key_Control) << QString() << QStringLiteral("Ctrl");
        QTest::newRow("Alt") << int(Qt::Key_Alt) << QString() << QStringLiteral("Alt");
        QTest::newRow("Shift") << int(Qt::Key_Shift) << QString() << QStringLiteral("Shift");
        QTest::newRow("Meta") << int(Qt::Key_Meta) << QString() << QStringLiteral("GUI");

        // Function keys: only F1 to F12 are named.
        QTest::newRow("F1") << int(Qt::Key_F1) << QString() << QStringLiteral("F1");
        QTest::newRow("F12") << int(Qt::Key_F12) << QString() << QStringLiteral("F12");
        // Without a name and without text, the decimal key code is used: 0x0100003c is 16777276.
        QTest::newRow("F13 has no name") << int(Qt::Key_F13) << QString() << QStringLiteral("Key_16777276");

        // Letters and digits come from the key code, not from the text.
        QTest::newRow("a without Shift") << int(Qt::Key_A) << QStringLiteral("a") << QStringLiteral("A");
        QTest::newRow("A with Shift") << int(Qt::Key_A) << QStringLiteral("A") << QStringLiteral("A");
        // With Ctrl held the text is the control character 0x1a, which is not printable, so the
        // letter can only come from the key code.
        QTest::newRow("Z with Ctrl, control text") << int(Qt::Key_Z) << QStringLiteral("\x1a") << QStringLiteral("Z");
        QTest::newRow("0") << int(Qt::Key_0) << QStringLiteral("0") << QStringLiteral("0");
        // Shift changes the text to "(", but the key code still says 9, and so does the name.
        QTest::newRow("9 shifted to a bracket") << int(Qt::Key_9) << QStringLiteral("(") << QStringLiteral("9");

        // Otherwise one printable character, fully upper-cased.
        QTest::newRow("exclamation mark") << int(Qt::Key_Exclam) << QStringLiteral("!") << QStringLiteral("!");
        QTest::newRow("plus") << int(Qt::Key_Plus) << QStringLiteral("+") << QStringLiteral("+");
        QTest::newRow("small e acute") << int(Qt::Key_Eacute) << QStringLiteral("\u00e9") << QStringLiteral("\u00c9");
        // The limit of one character applies to the text that comes in, not to the result:
        // upper-casing makes two letters out of one.
        QTest::newRow("sharp s becomes SS") << int(Qt::Key_ssharp) << QStringLiteral("\u00df") << QStringLiteral("SS");
        // Key code 0 matches no named key, letter or digit, so the text alone decides.
        QTest::newRow("Greek final sigma") << 0 << QStringLiteral("\u03c2") << QStringLiteral("\u03a3");
        QTest::newRow("plain space with unknown key") << 0x01001234 << QStringLiteral(" ") << QStringLiteral(" ");
        QTest::newRow("non-BMP letter as one code point")
            << 0 << QStringLiteral("\U00010428") << QStringLiteral("\U00010400"); // Deseret small long i
        // The symbol takes two UTF-16 units and has no upper-case form, so it has to be counted as
        // one code point and returned unchanged.
        QTest::newRow("non-BMP symbol") << 0 << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");

        // Not printable, or not one code point: the key code stands in.
        QTest::newRow("Home, no text") << int(Qt::Key_Home) << QString() << QStringLiteral("Key_16777232");
        // The expected number is the key code in decimal: 0x01001234 is 16781876. The following
        // rows use the same code with other texts.
        QTest::newRow("control character") << 0x01001234 << QStringLiteral("\x01") << QStringLiteral("Key_16781876");
        QTest::newRow("format char U+200E") << 0x01001234 << QStringLiteral("\u200e") << QStringLiteral("Key_16781876");
        // Of the blanks tried here only U+0020 passes as printable; this one and the line
        // separator do not.
        QTest::newRow("no-break space U+00A0")
            << 0x01001234 << QStringLiteral("\u00a0") << QStringLiteral("Key_16781876");
        QTest::newRow("line separator U+2028")
            << 0x01001234 << QStringLiteral("\u2028") << QStringLiteral("Key_16781876");
        QTest::newRow("unassigned U+0378") << 0x01001234 << QStringLiteral("\u0378") << QStringLiteral("Key_16781876");
        QTest::newRow("private use U+E000") << 0x01001234 << QStringLiteral("\ue000") << QStringLiteral("Key_16781876");
        // Built from a QChar because C++ does not allow a lone surrogate as an escape in a string
        // literal.
        QTest::newRow("lone high surrogate") << 0x01001234 << QString(QChar(0xd801)) << QStringLiteral("Key_16781876");
        QTest::newRow("two characters") << 0x01001234 << QStringLiteral("ab") << QStringLiteral("Key_16781876");
        // It looks like one letter but is two code points. The text is not composed into a single
        // one first, so the key code is used.
        QTest::newRow("letter and combining mark")
            << 0x01001234 << QStringLiteral("e\u0301") << QStringLiteral("Key_16781876");
        QTest::newRow("two non-BMP characters")
            << 0x01001234 << QStringLiteral("\U0001F600\U0001F600") << QStringLiteral("Key_16781876");
        // The code is written as a signed number, so the minus sign stays in the name.
        QTest::newRow("negative code") << -1 << QString() << QStringLiteral("Key_-1");
    }

    void key_name()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(keys::qt_key_to_string(key, text), expected);
    }

    void combination_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing held") << QStringList() << QString();
        QTest::newRow("one name") << QStringList{"ENTER"} << "ENTER";
        QTest::newRow("one modifier") << QStringList{"Alt"} << "Alt";
        QTest::newRow("modifiers before the key") << QStringList{"Shift", "S", "Ctrl"} << "Ctrl+Shift+S";
        QTest::newRow("all four modifiers, reversed")
            << QStringList{"GUI", "Shift", "Alt", "Ctrl"} << "Ctrl+Alt+Shift+GUI";
        QTest::newRow("all four modifiers, shuffled")
            << QStringList{"Shift", "Ctrl", "GUI", "Alt"} << "Ctrl+Alt+Shift+GUI";
        // Names are compared as text, not by their number: '1' comes before '2', so F10 precedes
        // F2.
        QTest::newRow("F10 sorts before F2") << QStringList{"Ctrl", "F2", "F10"} << "Ctrl+F10+F2";
        // The first plus is the separator and the second is the key itself; nothing is escaped.
        QTest::newRow("plus is joined as it is") << QStringList{"+", "Ctrl"} << "Ctrl++";
        // The order follows the character codes: '!' is 0x21, '1' is 0x31 and 'A' is 0x41,
        // followed by E, F, K and S.
        QTest::newRow("code unit order, no folding") << QStringList{"SPACE", "Key_16777232", "F2", "F10", "ENTER", "A",
            "1", "!"} << "!+1+A+ENTER+F10+F2+Key_16777232+SPACE";
        QTest::newRow("a prefix sorts first") << QStringList{"Key_12", "Key_1"} << "Key_1+Key_12";
        QTest::newRow("upper case before lower case") << QStringList{"a", "B"} << "B+a";
        // By code point, not by UTF-16 code unit (where surrogates sort first).
        QTest::newRow("fullwidth before non-BMP") << QStringList{"\U0001F600", "\uff01"} << "\uff01+\U0001F600";
        // Only the exact modifier names lead.
        QTest::newRow("look-alike modifier names")
            << QStringList{"CTRL", "ctrl", "Shift", "GUI "} << "Shift+CTRL+GUI +ctrl";
    }

    void combination()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        // Putting the names into a set drops their order, and a QSet has no defined order of its
        // own. The function therefore has to sort, or the results would vary.
        QCOMPARE(keys::combine_keys(QSet<QString>(names.begin(), names.end())), expected);
    }
};

// Runs without an application object, which these functions do not need.
QTEST_APPLESS_MAIN(TestKeyNames)
#include "test_key_names.moc"
