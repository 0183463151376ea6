// SPDX-License-Identifier: MIT
// The Presets menu: what it lists, where it opens, and what a choice does to
// its row, also while that row is being captured.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "gui/styles.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The index counts from 0 while the texts on screen count from 1, so index 1 is the row called
// Button 2.
QPushButton* presets_button(OrvalisWindow& window, int index)
{
    return test_support::row_button(window, QStringLiteral("Presets"), index);
}

// Presses the row's Presets button and hands the open menu to `handle`, which
// must close it (by a choice or without one) for the press to return.
void press_presets(OrvalisWindow& window, int index, const std::function<void(QMenu*)>& handle)
{
    // Looked up and checked before the timer is armed, so a missing button leaves no timer behind.
    QPushButton* button = presets_button(window, index);
    QVERIFY(button);
    bool handled = false;
    // The timer has to be armed before the click, because click() does not return while the menu
    // is open. The menu's own event loop then fires it. The captures by reference hold because
    // this frame is still waiting inside click() at that moment.
    QTimer::singleShot(0, &window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return; // nothing is open, so nothing waits for us
        // Set before the handler runs, so it records that a menu appeared, whatever the handler
        // then makes of it.
        handled = true;
        handle(menu);
    });
    button->click();
    QVERIFY2(handled, "the Presets button opened no menu");
}

// The whole text has to match, case included, and the first match wins. Null when no entry has
// that text.
QAction* find_entry(QMenu* menu, const QString& label)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

// Chooses an entry the way the keyboard does: highlight it, press Return.
void choose(QMenu* menu, const QString& label)
{
    QAction* action = find_entry(menu, label);
    // The menu is closed before the failure is reported: QFAIL only returns from this helper, and
    // press_presets() would go on waiting in click() for an open menu.
    if (!action) {
        menu->close();
        QFAIL(qPrintable(QStringLiteral("no entry '%1'").arg(label)));
    }
    // Return triggers whichever entry is highlighted, so the highlight has to be set first.
    // Triggering also closes the menu, which lets the press return.
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
}

// Returns only after the menu has closed, so callers can check the window straight away.
void choose_preset(OrvalisWindow& window, int index, const QString& label)
{
    press_presets(window, index, [&](QMenu* menu) { choose(menu, label); });
}

// Gives the rows four different texts, old1 to old4, so a preset that lands in the wrong row, or
// in more than one, shows up.
void fill_rows(OrvalisWindow& window)
{
    protocol::ButtonActions actions;
    for (int i = 0; i < 4; ++i)
        actions[std::size_t(i)] = QStringLiteral("old%1").arg(i + 1);
    window.show_configuration(actions, std::nullopt);
}

// The event is delivered at once and directly, so this also works on a window that was never
// shown. A null target means the focus widget, which then has to exist. `text` is the character
// the key would type, for handlers that look at it.
void press_key(QWidget* target, Qt::Key key, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target ? target : QApplication::focusWidget(), &event);
}

// Stands for a separator in the flattened menu. It starts with "--" as headers do, so separators
// have to be sorted out before the header test.
const QString SEPARATOR = QStringLiteral("----");

// The menu as it should read, top to bottom; headers are the entries in "--".
const QStringList EXPECTED_MENU{
    "-- Common Keys --",
    "Escape",
    "Space",
    "Enter",
    "Tab",
    "BACKSPACE",
    "Delete",
    "Caps Lock",
    "Page UP",
    "Page DOWN",
    SEPARATOR,
    "-- Modifiers --",
    "Ctrl",
    "Alt",
    "Shift",
    "Windows/GUI",
    SEPARATOR,
    "-- Common Combinations --",
    "Ctrl+C (Copy)",
    "Ctrl+V (Paste)",
    "Ctrl+Z (Undo)",
    "Ctrl+Y (Redo)",
    "Ctrl+A (Select All)",
    "Ctrl+S (Save)",
    "Alt+Tab",
    "Alt+F4 (Close)",
    "Win+D (Show Desktop)",
    SEPARATOR,
    "-- Function Keys --",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
};

} // namespace

// Each test builds its own tracker and window, so no capture or preset carries over. Checks read
// both the stored actions and the fields, because the two may differ while a capture runs.
class TestPresets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before the first test, so it is in force for each window built here.
    void initTestCase() { test_support::hide_system_ports(); }

    void menu_entries()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The window may already own menus, such as those of its menu bar, so later counts are
        // compared with this one and not with zero.
        const qsizetype menus_before = window.findChildren<QMenu*>().size();

        // Collected while the menu is open and compared afterwards, when the menu and its actions
        // no longer exist.
        QStringList texts;
        QObject* parent = nullptr;
        press_presets(window, 1, [&](QMenu* menu) {
            parent = menu->parent();
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) {
                    texts.append(SEPARATOR);
                    continue;
                }
                texts.append(action->text());
                // A header has to be disabled and bold, a choice enabled and not bold. An entry
                // that breaks this gets both flags added to its text, so the list comparison fails
                // and names it: a header left enabled would read "-- Modifiers -- (enabled: 1,
                // bold: 1)".
                const bool header = action->text().startsWith(QLatin1String("--"));
                if (action->isEnabled() == header || action->font().bold() != header)
                    texts.last() += QStringLiteral(" (enabled: %1, bold: %2)")
                                        .arg(action->isEnabled())
                                        .arg(action->font().bold());
            }
            menu->close();
        });

        QCOMPARE(texts, EXPECTED_MENU);
        QCOMPARE(texts.count(SEPARATOR), 3);
        // The 38 are 4 headers and 34 choices: 9 common keys, 4 modifiers, 9 combinations and 12
        // function keys. Fixed numbers also catch an accidental edit of the expected list.
        QCOMPARE(texts.size() - 3, 38);
        // Since the window is the parent, a menu that was not deleted on closing would stay among
        // its children and raise the count checked next.
        QCOMPARE(parent, &window);
        // The menu is gone once it has closed; a second press builds another.
        QCOMPARE(window.findChildren<QMenu*>().size(), menus_before);
        press_presets(window, 1, [&](QMenu* menu) {
            QCOMPARE(menu->actions().size(), EXPECTED_MENU.size());
            menu->close();
        });
        QCOMPARE(window.findChildren<QMenu*>().size(), menus_before);
    }

    void menu_opens_below_the_button_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < 4; ++row)
            QTest::addRow("Button %d", row + 1) << row;
    }

    void menu_opens_below_the_button()
    {
        QFETCH(int, row);
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPushButton* button = presets_button(window, row);
        QVERIFY(button);

        QPoint top_left;
        press_presets(window, row, [&](QMenu* menu) {
            // Read before closing, as the menu does not outlive it. A popup is a top-level widget,
            // so its geometry is in screen coordinates.
            top_left = menu->geometry().topLeft();
            menu->close();
        });
        // The button's corner is mapped to the screen to match. bottomLeft() is the last pixel row
        // inside the button: for a height of 30 it is y = 29, not 30.
        QCOMPARE(top_left, button->mapToGlobal(button->rect().bottomLeft()));
    }

    void choosing_an_entry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("action");

        // Menu text on the left, stored action on the right. They need not look alike: Page UP
        // stores PRIOR, Win+D stores GUI+d, and letters in combinations are stored in lower case.
        const QList<std::pair<const char*, const char*>> entries{
            {"Escape", "ESC"},
            {"Space", "SPACE"},
            {"Enter", "ENTER"},
            {"Tab", "TAB"},
            {"BACKSPACE", "BACKSPACE"},
            {"Delete", "DELETE"},
            {"Caps Lock", "CAPS_LOCK"},
            {"Page UP", "PRIOR"},
            {"Page DOWN", "NEXT"},
            {"Ctrl", "Ctrl"},
            {"Alt", "Alt"},
            {"Shift", "Shift"},
            {"Windows/GUI", "GUI"},
            {"Ctrl+C (Copy)", "Ctrl+c"},
            {"Ctrl+V (Paste)", "Ctrl+v"},
            {"Ctrl+Z (Undo)", "Ctrl+z"},
            {"Ctrl+Y (Redo)", "Ctrl+y"},
            {"Ctrl+A (Select All)", "Ctrl+a"},
            {"Ctrl+S (Save)", "Ctrl+s"},
            {"Alt+Tab", "Alt+Tab"},
            {"Alt+F4 (Close)", "Alt+F4"},
            {"Win+D (Show Desktop)", "GUI+d"},
            {"F1", "F1"},
            {"F2", "F2"},
            {"F3", "F3"},
            {"F4", "F4"},
            {"F5", "F5"},
            {"F6", "F6"},
            {"F7", "F7"},
            {"F8", "F8"},
            {"F9", "F9"},
            {"F10", "F10"},
            {"F11", "F11"},
            {"F12", "F12"},
        };
        // Every entry once, spread over all four rows.
        for (int i = 0; i < entries.size(); ++i) {
            // The rows are dealt out in turn: BACKSPACE, at position 4, goes to row 0 and is
            // tagged "BACKSPACE on Button 1"; F12, at position 33, goes to row 1.
            const int row = i % 4;
            QTest::addRow("%s on Button %d", entries[i].first, row + 1)
                << row << QString::fromUtf8(entries[i].first) << QString::fromUtf8(entries[i].second);
        }
    }

    void choosing_an_entry()
    {
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(QString, action);

        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        choose_preset(window, row, label);

        // Only the chosen row differs from what fill_rows() stored, so comparing the whole list
        // also proves the other three untouched.
        QStringList expected{"old1", "old2", "old3", "old4"};
        expected[row] = action;
        QCOMPARE(window.state().button_configs, expected);
        // No capture is running, so the chosen field too stays read-only and in the default style.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(test_support::action_fields(window)[i]->text(), expected[i]);
            QCOMPARE(test_support::action_fields(window)[i]->styleSheet(), styles::default_style);
            QVERIFY(test_support::action_fields(window)[i]->isReadOnly());
        }
        // The message quotes the stored action, not the menu text: "Ctrl+C (Copy)" on row 1 gives
        // "Preset 'Ctrl+c' applied to Button 2".
        QCOMPARE(test_support::status_line(window)->text(),
            QStringLiteral("Preset '%1' applied to Button %2").arg(action).arg(row + 1));
        QVERIFY(!window.state().capture_mode.has_value());
    }

    void closing_without_a_choice_changes_nothing()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_key(2);
        // Taken after the capture has started, so that any status the start itself sets is part of
        // the baseline.
        const QString status = test_support::status_line(window)->text();

        // Escape goes to the menu and must stop there. The checks below show that the capture is
        // still waiting and took no key from it.
        press_presets(window, 2, [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });

        QCOMPARE(window.state().button_configs, (QStringList{"old1", "old2", "old3", "old4"}));
        // Starting the capture emptied the field while old3 stayed stored, so an empty field here
        // is the state from before the menu opened.
        QCOMPARE(test_support::action_fields(window)[2]->text(), QString());
        QCOMPARE(test_support::status_line(window)->text(), status);
        QCOMPARE(window.state().capture_mode, std::optional(OrvalisWindow::CaptureMode::Key));
        QCOMPARE(window.state().capture_index, 2);
    }

    void preset_during_key_capture_then_a_key()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_key(1);

        choose_preset(window, 1, QStringLiteral("Ctrl+C (Copy)"));

        // Applied, and the capture goes on.
        QCOMPARE(window.state().button_configs[1], QStringLiteral("Ctrl+c"));
        QCOMPARE(test_support::action_fields(window)[1]->text(), QStringLiteral("Ctrl+c"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Preset 'Ctrl+c' applied to Button 2"));
        QCOMPARE(window.state().capture_mode, std::optional(OrvalisWindow::CaptureMode::Key));
        QCOMPARE(window.state().capture_index, 1);
        // The active style marks the row being captured, so it has to survive the preset.
        QCOMPARE(test_support::action_fields(window)[1]->styleSheet(), styles::active_style);

        // The key goes to the window, where the capture listens, and overwrites the preset just
        // applied.
        press_key(&window, Qt::Key_F5);
        QCOMPARE(window.state().button_configs[1], QStringLiteral("F5"));
        QCOMPARE(test_support::action_fields(window)[1]->text(), QStringLiteral("F5"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Key set successfully"));
    }

    void preset_on_another_row_during_a_capture()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_key(0);
        choose_preset(window, 3, QStringLiteral("Alt+F4 (Close)"));
        // The key still belongs to row 0, where the capture began, although row 3 was changed in
        // between. A single captured letter is stored in upper case: "g" becomes G.
        press_key(&window, Qt::Key_G, QStringLiteral("g"));
        QCOMPARE(window.state().button_configs, (QStringList{"G", "old2", "old3", "Alt+F4"}));
    }

    void preset_during_combo_capture()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_combo(0);
        choose_preset(window, 0, QStringLiteral("F4"));

        // Held keys replace what the field shows, not what is stored; with
        // nothing held, Return keeps the preset.
        press_key(&window, Qt::Key_Control);
        QCOMPARE(test_support::action_fields(window)[0]->text(), QStringLiteral("Ctrl"));
        // Built by hand because press_key() sends presses only. Releasing the last held key
        // empties the field while F4 stays stored.
        QKeyEvent released(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(&window, &released);
        QCOMPARE(test_support::action_fields(window)[0]->text(), QString());
        press_key(&window, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.state().button_configs[0], QStringLiteral("F4"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Combo set successfully"));
    }

    void preset_during_string_capture_then_return()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        fill_rows(window);
        window.start_capture_string(2);
        // Typed into the field but not confirmed, so the preset has to replace xyz and not be
        // added to it.
        QTest::keyClicks(test_support::action_fields(window)[2], QStringLiteral("xyz"));

        choose_preset(window, 2, QStringLiteral("Alt+Tab"));

        QCOMPARE(window.state().button_configs[2], QStringLiteral("Alt+Tab"));
        QCOMPARE(test_support::action_fields(window)[2]->text(), QStringLiteral("Alt+Tab"));
        // The field stays editable because the string capture is still running.
        QVERIFY(!test_support::action_fields(window)[2]->isReadOnly());
        QCOMPARE(window.state().capture_mode, std::optional(OrvalisWindow::CaptureMode::String));

        // Return stores whatever the field holds as a string, so the preset's Alt+Tab becomes
        // STR:Alt+Tab. It is sent to the field, which is what the user is editing.
        press_key(test_support::action_fields(window)[2], Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.state().button_configs[2], QStringLiteral("STR:Alt+Tab"));
        QCOMPARE(test_support::action_fields(window)[2]->text(), QStringLiteral("STR:Alt+Tab"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("String set successfully"));
        QVERIFY(test_support::action_fields(window)[2]->isReadOnly());
    }
};

// The offscreen platform's usual 800x600 screen cannot hold the whole menu, so
// Qt would move it (and split it into columns). A tall screen lets it open
// where it is asked to.
int main(int argc, char** argv)
{
    // Lives until main() returns, so the screen file is there for as long as the application runs.
    QTemporaryDir dir;
    const QString config_path = dir.filePath(QStringLiteral("screens.json"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    // A height of 2400 leaves about 58 pixels for each of the 41 menu lines. With a dpr of 1,
    // logical and device pixels are the same.
    config.write(R"({"screens": [{"name": "tall", "x": 0, "y": 0, "width": 1600, "height": 2400,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing flushes the text to disk before the platform plugin reads it.
    config.close();
    // Has to come before the QApplication, whose constructor loads the platform plugin. It
    // replaces any platform set from outside.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config_path.toUtf8());

    // QTEST_MAIN would construct the application itself and leave no place for the steps above, so
    // its remaining work is written out here.
    QApplication app(argc, argv);
    TestPresets test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_presets.moc"
