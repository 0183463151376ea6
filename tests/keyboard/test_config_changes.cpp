// SPDX-License-Identifier: MIT
// What a shown configuration changes against the one the keyboard has:
// action texts compared exactly as the keyboard would get them, and any
// scroll value the keyboard reported.

#include "keyboard/config_changes.h"
#include "support/config_fixtures.h"

#include <QtTest>

using Flags = QList<bool>;
// Lets QTest::addColumn and QFETCH carry KeyboardConfig values. The macro has to stand at global
// scope, ahead of the first use in the class.
Q_DECLARE_METATYPE(KeyboardConfig)

using test_support::make_config;

// compare_data() supplies the rows and compare() runs once for each, since Qt Test pairs the two
// by the _data suffix. The column names are the link between them: QFETCH looks a value up by the
// name of its local variable.
class TestConfigChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compare_data()
    {
        QTest::addColumn<KeyboardConfig>("shown");
        QTest::addColumn<KeyboardConfig>("kept");
        QTest::addColumn<Flags>("buttons");
        QTest::addColumn<bool>("scroll");

        const KeyboardConfig loaded = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
        QTest::newRow("the same") << loaded << loaded << Flags{false, false, false, false} << false;
        // No flag is set here because a default KeyboardConfig holds four empty actions and scroll
        // value 1.
        QTest::newRow("nothing and the start")
            << KeyboardConfig{} << make_config({}, 1) << Flags{false, false, false, false} << false;
        // Only the case of one letter differs, "Ctrl+C" against "Ctrl+c", and that already counts
        // as a change.
        QTest::newRow("one button") << make_config({"ESC", "Ctrl+C", "STR:Hi there", ""}, -1) << loaded
                                    << Flags{false, true, false, false} << false;
        QTest::newRow("a string's trailing blank") << make_config({"ESC", "Ctrl+c", "STR:Hi there ", ""}, -1) << loaded
                                                   << Flags{false, false, true, false} << false;
        // An empty action is compared like any other text, so "" against "F5" marks Button4.
        QTest::newRow("an empty button set") << make_config({"ESC", "Ctrl+c", "STR:Hi there", "F5"}, -1) << loaded
                                             << Flags{false, false, false, true} << false;
        QTest::newRow("scrolling only") << make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, 1) << loaded
                                        << Flags{false, false, false, false} << true;
        // A value the keyboard reported, shown unticked, is not normal scrolling.
        QTest::newRow("5 against 1") << make_config({}, 1) << make_config({}, 5) << Flags{false, false, false, false}
                                     << true;
        QTest::newRow("everything") << make_config({"A", "B", "C", "D"}, 1) << loaded << Flags{true, true, true, true}
                                    << true;
    }

    void compare()
    {
        QFETCH(KeyboardConfig, shown);
        QFETCH(KeyboardConfig, kept);
        QFETCH(Flags, buttons);
        QFETCH(bool, scroll);

        const config_changes::Changes changes = config_changes::compare(shown, kept);
        // The flags are copied into a QList so that they can be compared with the fetched column;
        // a wrong number of flags fails as well.
        QCOMPARE(Flags(changes.buttons.begin(), changes.buttons.end()), buttons);
        QCOMPARE(changes.scroll_direction, scroll);
        QCOMPARE(changes.any(), scroll || buttons.contains(true));
        // Swapping the two sides must not alter whether there is a change at all.
        QCOMPARE(config_changes::compare(kept, shown).any(), changes.any());
    }
};

QTEST_GUILESS_MAIN(TestConfigChanges)
#include "test_config_changes.moc"
