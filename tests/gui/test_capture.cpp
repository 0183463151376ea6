// SPDX-License-Identifier: MIT
// Capturing a key, a combination or a string into a button row, driven by key
// events sent to the window the way a user's typing reaches it; and, on a
// shown and active window with key events that pass the shortcuts first as
// the window system's do, every shortcut of the window going to a capture.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "gui/styles.h"
#include "keyboard/key_names.h"
#include "keyboard/protocol.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

namespace {

using Mode = OrvalisWindow::CaptureMode;

// Maps a mode to the window's matching start call, so one test body can run for all three
// captures. `index` counts rows from 0. Inside TestCapture the slot start() hides this function,
// which is why the calls there are written ::start.
void start(OrvalisWindow& window, Mode mode, int index)
{
    switch (mode) {
    case Mode::Key:
        window.start_capture_key(index);
        break;
    case Mode::Combo:
        window.start_capture_combo(index);
        break;
    case Mode::String:
        window.start_capture_string(index);
        break;
    }
}

// Exactly one key event, to `target` or else to the focus widget, passed up to
// the window when ignored there. The modifiers are only the event's state:
// unlike QTest::keyPress, no presses of the modifier keys come first.
void send_key(QEvent::Type type, QWidget* target, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    // sendEvent delivers before it returns, so a test can check the window's state on the next
    // line without waiting. A null target relies on some widget having the focus, so tests that
    // pass null first show the window and wait until it is active.
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(target ? target : QApplication::focusWidget(), &event);
}

// `modifiers` is the state the event reports, not a set of keys to press. A test that needs
// Control held in a combination must press Qt::Key_Control itself and then pass ControlModifier
// with the next key.
void press(QWidget* target, Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
{
    send_key(QEvent::KeyPress, target, key, text, modifiers);
}

// The text matters here as well as on the press: a combo capture takes a released key out by its
// name, so a release that yields another name leaves the pressed one held.
void release(QWidget* target, Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
{
    send_key(QEvent::KeyRelease, target, key, text, modifiers);
}

// Gives every row a stored action that shows in its field, as after a load.
void fill_rows(OrvalisWindow& window)
{
    // Index 0 becomes "old1" and index 3 becomes "old4". With four different values, comparing the
    // whole list shows both that the right row changed and that its neighbours did not.
    protocol::ButtonActions actions;
    for (int i = 0; i < 4; ++i) {
        const QString action = QStringLiteral("old%1").arg(i + 1);
        actions[std::size_t(i)] = action;
    }
    window.show_configuration(actions, std::nullopt);
}

// Reads what the fields display, which is not the same as state().button_configs: while row 3 is
// being captured its field can be empty although "old3" is still stored. Tests compare both lists
// for that reason.
QStringList field_texts(const OrvalisWindow& window)
{
    QStringList texts;
    for (const QLineEdit* entry : test_support::action_fields(window))
        texts.append(entry->text());
    return texts;
}

// The rows as they rest between captures: default style and read-only.
void verify_at_rest(const OrvalisWindow& window)
{
    // An idle window has no mode, index -1 and no held keys. A failing check here returns from
    // this helper alone: the test is marked failed, but the caller goes on with its next line.
    QVERIFY(!window.state().capture_mode.has_value());
    QCOMPARE(window.state().capture_index, -1);
    QVERIFY(window.state().pressed_keys.isEmpty());
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(test_support::action_fields(window)[i]->styleSheet(), styles::default_style);
        QVERIFY2(test_support::action_fields(window)[i]->isReadOnly(), qPrintable(QStringLiteral("row %1").arg(i + 1)));
    }
}

// Checks all four rows, so a highlight left behind on an earlier row fails just as a missing one
// on `index` does.
void verify_active_row(const OrvalisWindow& window, int index)
{
    for (int i = 0; i < 4; ++i)
        QCOMPARE(test_support::action_fields(window)[i]->styleSheet(),
            i == index ? styles::active_style : styles::default_style);
}

// One key event as the window system hands it to the active window: a press
// is offered to the shortcuts (as a shortcut override to the focused widget
// first) before it goes to the focused widget as a key press.
void system_key(
    OrvalisWindow& window, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = {})
{
    // The event is addressed to the native window, and windowHandle() is null until that exists,
    // so the window must have been shown first. Unlike send_key, this route lets a shortcut take
    // the press before any widget sees it.
    qt_handleKeyEvent(window.windowHandle(), type, key, modifiers, text);
}

// What X11 gives as a key's text: a control character with Control held,
// the letter otherwise.
QString key_text(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys other than A to Z get no text here. Callers that send Return or Tab pass "\r" or "\t"
    // themselves.
    if (key < Qt::Key_A || key > Qt::Key_Z)
        return {};
    // Control is tested before Shift, so Ctrl+Shift+Z gives the same character as Ctrl+Z. The
    // letter's place in the alphabet is the code: A gives 1, Q gives 17 (0x11) and Z gives 26
    // (0x1a).
    if (modifiers & Qt::ControlModifier)
        return QString(QChar(key - Qt::Key_A + 1));
    // Qt's codes for the letter keys equal the uppercase characters, so the key converts directly
    // and is lowered unless Shift is held.
    const QChar letter(key);
    return modifiers & Qt::ShiftModifier ? QString(letter) : QString(letter.toLower());
}

// The modifier keys behind `modifiers`, in the order a person presses them.
QList<std::pair<Qt::Key, Qt::KeyboardModifier>> modifier_keys(Qt::KeyboardModifiers modifiers)
{
    // The order is fixed by the list below, not by the flags: Shift|Control gives Control, then
    // Shift. Flags without an entry, such as KeypadModifier, add nothing.
    QList<std::pair<Qt::Key, Qt::KeyboardModifier>> keys;
    for (const auto& [key, modifier] :
        {std::pair{Qt::Key_Control, Qt::ControlModifier}, std::pair{Qt::Key_Alt, Qt::AltModifier},
            std::pair{Qt::Key_Shift, Qt::ShiftModifier}, std::pair{Qt::Key_Meta, Qt::MetaModifier}}) {
        if (modifiers & modifier)
            keys.append({key, modifier});
    }
    return keys;
}

// Holds the modifiers down one after another, as a person does.
void hold_modifiers(OrvalisWindow& window, Qt::KeyboardModifiers modifiers)
{
    // Each press reports the modifiers held so far including its own, so the flag is added before
    // the event is sent. For Ctrl+Shift, Control goes out with Control set, then Shift with both
    // set.
    Qt::KeyboardModifiers held;
    for (const auto& [key, modifier] : modifier_keys(modifiers)) {
        held |= modifier;
        system_key(window, QEvent::KeyPress, key, held);
    }
}

void let_go_of_modifiers(OrvalisWindow& window, Qt::KeyboardModifiers modifiers)
{
    // The mirror of hold_modifiers, with keys released in the order they were pressed. A release
    // still reports its own modifier, so the flag is cleared after sending: for Ctrl+Shift,
    // Control goes up with both set, then Shift with Shift alone.
    Qt::KeyboardModifiers held = modifiers;
    for (const auto& [key, modifier] : modifier_keys(modifiers)) {
        system_key(window, QEvent::KeyRelease, key, held);
        held &= ~modifier;
    }
}

// The whole combination: modifiers down, the key down and up, modifiers up.
void type_combination(OrvalisWindow& window, const QKeyCombination& combination)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // The same text goes with the press and the release, so both give the same key name and a
    // combo capture can match them.
    const QString text = key_text(combination.key(), modifiers);
    hold_modifiers(window, modifiers);
    system_key(window, QEvent::KeyPress, combination.key(), modifiers, text);
    system_key(window, QEvent::KeyRelease, combination.key(), modifiers, text);
    let_go_of_modifiers(window, modifiers);
}

// The search goes through all descendants, so entries inside menus are found too. The text must
// match exactly, including an ellipsis such as the one in "Open Configuration...". The first match
// wins, and callers must check for null.
QAction* action_named(OrvalisWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A shown window that has the keyboard, as a person's window does.
bool show_active(OrvalisWindow& window)
{
    // Showing alone is not enough: shortcuts and keyboard focus work in the active window. The
    // result is false when activation does not come before the timeout, so callers wrap the call
    // in QVERIFY.
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Returns string literals, which stay valid for the whole run and can go straight into the
// printf-style row names of QTest::addRow.
const char* mode_name(Mode mode)
{
    switch (mode) {
    case Mode::Key:
        return "key";
    case Mode::Combo:
        return "combo";
    case Mode::String:
        return "string";
    }
    return "";
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table, and its partner
// then runs once per row. Tests build their own tracker and window, so no capture state carries
// over. The tracker is declared first because the window holds a pointer to it and must be
// destroyed before it.
class TestCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests and their _data functions, so the call is in effect for each
    // window built in this class.
    void initTestCase() { test_support::hide_system_ports(); }

    void start_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("status");
        QTest::newRow("key") << Mode::Key << "Press any key (ESC to cancel)...";
        QTest::newRow("combo") << Mode::Combo << "Press key combination and ENTER when done (ESC to cancel)...";
        QTest::newRow("string") << Mode::String << "Type a string and press ENTER when done (ESC to cancel)...";
    }

    void start()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, status);

        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        // Focus is part of what is checked below, and QApplication::focusWidget() reports a widget
        // once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A combo with Control held, which a new start must not inherit.
        window.start_capture_combo(0);
        // Leaves "Ctrl" in pressed_keys on purpose, with no release. If a new combo kept it, a
        // later key would be stored as a combination nobody typed.
        press(&window, Qt::Key_Control);
        QCOMPARE(window.state().pressed_keys, QSet<QString>{QStringLiteral("Ctrl")});
        // Done after the combo has begun, so row 1's field goes from "Ctrl" back to "old1" and all
        // four rows hold known values when the capture under test starts.
        fill_rows(window);
        // Puts the focus on a widget outside the rows, so that the check below can tell a start
        // that moves the focus from one that leaves it.
        test_support::scroll_box(window)->setFocus();

        ::start(window, mode, 2);

        // QCOMPARE needs the same type on both sides, so the expected mode is wrapped in an
        // optional.
        QCOMPARE(window.state().capture_mode, std::optional(mode));
        QCOMPARE(window.state().capture_index, 2);
        QCOMPARE(test_support::status_line(window)->text(), status);
        // Starting clears the field of row 3 but not its stored action: "old3" stays in
        // button_configs, which is what a cancel falls back on.
        QCOMPARE(field_texts(window), (QStringList{"old1", "old2", "", "old4"}));
        QCOMPARE(window.state().button_configs, (QStringList{"old1", "old2", "old3", "old4"}));
        verify_active_row(window, 2);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(test_support::action_fields(window)[i]->isReadOnly(), !(mode == Mode::String && i == 2));
        // A string is typed into the row's own field, so that start makes the field writable and
        // moves the focus there. Key and combo captures read the keys at the window and leave the
        // focus on the scroll box.
        QCOMPARE(QApplication::focusWidget(),
            mode == Mode::String ? static_cast<QWidget*>(test_support::action_fields(window)[2])
                                 : test_support::scroll_box(window));
        if (mode == Mode::Combo)
            QVERIFY(window.state().pressed_keys.isEmpty());
    }

    void key_capture_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("expected");

        QTest::newRow("letter") << Qt::Key_Q << "q" << Qt::KeyboardModifiers() << "Q";
        // Shift is not recorded by a key capture: the result is "A", not "Shift+A". Modifiers
        // become part of an action in a combo capture.
        QTest::newRow("letter with Shift") << Qt::Key_A << "A" << Qt::KeyboardModifiers(Qt::ShiftModifier) << "A";
        QTest::newRow("Return is a key here") << Qt::Key_Return << "\r" << Qt::KeyboardModifiers() << "ENTER";
        // Both Enter keys are stored under one name, so a stored "ENTER" does not tell which was
        // pressed. A combo capture does treat them differently while it runs.
        QTest::newRow("keypad Enter") << Qt::Key_Enter << "\r" << Qt::KeyboardModifiers(Qt::KeypadModifier) << "ENTER";
        // With no text and no name of its own, the key falls back to its Qt code in decimal.
        // Key_F1 is 0x01000030, so F13 is 12 higher: 0x0100003c, which is 16777276.
        QTest::newRow("F13 by its code") << Qt::Key_F13 << "" << Qt::KeyboardModifiers() << "Key_16777276";
        // Names are uppercased, and the uppercase of this one letter is two letters, so a name can
        // be longer than the text it came from.
        QTest::newRow("sharp s") << Qt::Key_ssharp << "\u00df" << Qt::KeyboardModifiers() << "SS";
        // This character takes two UTF-16 units in a QString. It must be stored whole, so code
        // that takes the first QChar or expects a length of 1 would fail this row.
        QTest::newRow("non-BMP character")
            << Qt::Key_unknown << "\U0001F600" << Qt::KeyboardModifiers() << "\U0001F600";
    }

    void key_capture()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QString, text);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, expected);

        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_key(1);
        // Sent to the window itself, so the test needs neither a shown window nor the focus. One
        // press completes the capture; no release follows.
        press(&window, key, text, modifiers);

        QCOMPARE(window.state().button_configs, (QStringList{"old1", expected, "old3", "old4"}));
        QCOMPARE(field_texts(window), (QStringList{"old1", expected, "old3", "old4"}));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Key set successfully"));
        verify_at_rest(window);
    }

    void modifier_alone_is_a_key()
    {
        // As on a real keyboard, QTest presses each modifier before the key
        // itself: the first of them is what a key capture takes.
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.start_capture_key(0);
        // The Control press ends the capture with "Ctrl". Alt and X then arrive at an idle window
        // and must not replace it.
        QTest::keyPress(&window, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(window.state().button_configs[0], QStringLiteral("Ctrl"));
        verify_at_rest(window);
    }

    void escape_cancels_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("shown"); // what the field shows when Escape comes

        // The field is empty here because the start cleared "old4" and a key capture shows nothing
        // until its key arrives.
        QTest::newRow("key") << Mode::Key << Qt::KeyboardModifiers() << "";
        QTest::newRow("key, Escape with Shift") << Mode::Key << Qt::KeyboardModifiers(Qt::ShiftModifier) << "";
        QTest::newRow("combo with keys held") << Mode::Combo << Qt::KeyboardModifiers() << "Ctrl+K";
        QTest::newRow("string with text typed") << Mode::String << Qt::KeyboardModifiers() << "typed";
        QTest::newRow("string, Escape with Ctrl")
            << Mode::String << Qt::KeyboardModifiers(Qt::ControlModifier) << "typed";
    }

    void escape_cancels()
    {
        QFETCH(Mode, mode);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, shown);

        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Comes before the start, so that the start has an "old4" to clear. Filling the rows
        // afterwards would put the text back into the field.
        fill_rows(window);
        ::start(window, mode, 3);
        if (mode == Mode::Combo) {
            press(&window, Qt::Key_Control, {}, {});
            // "\x0b" is what Control makes of K, the eleventh letter. The name still has to come
            // out as "K", so it cannot be taken from this text.
            press(&window, Qt::Key_K, QStringLiteral("\x0b"), Qt::ControlModifier);
        } else if (mode == Mode::String) {
            // The string start moved the focus into the row's field, so the focus widget is the
            // place where typing lands. Key mode needs no step here.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        }
        // Confirms the starting point, so that the same comparison after Escape proves that the
        // cancel left the field alone.
        QCOMPARE(test_support::action_fields(window)[3]->text(), shown);

        // Sent to whatever has focus, as a user's Escape would be.
        press(nullptr, Qt::Key_Escape, QStringLiteral("\x1b"), modifiers);

        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Input cancelled"));
        QCOMPARE(window.state().button_configs, (QStringList{"old1", "old2", "old3", "old4"}));
        // A cancel does not restore the field: it may go on showing "typed" while "old4" is what
        // remains stored. Style and read-only state do return to rest.
        QCOMPARE(test_support::action_fields(window)[3]->text(), shown);
        verify_at_rest(window);
    }

    void combo_builds_while_keys_are_held()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_combo(0);
        QLineEdit* field = test_support::action_fields(window)[0];

        press(&window, Qt::Key_Shift);
        QCOMPARE(field->text(), QStringLiteral("Shift"));
        // Shift was pressed first, yet the field reads "Ctrl+Shift": modifiers are shown in a
        // fixed order, whatever the order of pressing.
        press(&window, Qt::Key_Control, {}, Qt::ShiftModifier);
        QCOMPARE(field->text(), QStringLiteral("Ctrl+Shift"));
        press(&window, Qt::Key_S, QStringLiteral("S"), Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("Ctrl+Shift+S"));
        press(&window, Qt::Key_F10, {}, Qt::ShiftModifier | Qt::ControlModifier);
        // After the modifiers, the other names are sorted as text and not by number or time of
        // pressing: "F10" comes before "F2" because "1" sorts before "2", and "S" comes last
        // although it was pressed first.
        press(&window, Qt::Key_F2, {}, Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("Ctrl+Shift+F10+F2+S"));

        release(&window, Qt::Key_F10, {}, Qt::ShiftModifier | Qt::ControlModifier);
        // Releases take names out of the set and rebuild the field. Without F10 and Shift, {Ctrl,
        // S, F2} remains and reads "Ctrl+F2+S".
        release(&window, Qt::Key_Shift, {}, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("Ctrl+F2+S"));
        QCOMPARE(window.state().button_configs[0], QStringLiteral("old1")); // nothing stored before Return
        verify_active_row(window, 0);

        // Return with Ctrl still down finishes; Return itself is not a member.
        press(&window, Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier);
        QCOMPARE(window.state().button_configs[0], QStringLiteral("Ctrl+F2+S"));
        QCOMPARE(field->text(), QStringLiteral("Ctrl+F2+S"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Combo set successfully"));
        verify_at_rest(window);
    }

    void combo_return_without_keys_held_data()
    {
        QTest::addColumn<bool>("press_and_release_first");
        QTest::newRow("nothing pressed") << false;
        QTest::newRow("everything released again") << true;
    }

    void combo_return_without_keys_held()
    {
        QFETCH(bool, press_and_release_first);

        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_combo(1);
        if (press_and_release_first) {
            press(&window, Qt::Key_Alt);
            // Alt in the event's state also matters to Qt: QWidget uses a plain Tab to move the
            // focus before the key handler sees it, but leaves Alt+Tab alone.
            press(&window, Qt::Key_Tab, QStringLiteral("\t"), Qt::AltModifier);
            QCOMPARE(test_support::action_fields(window)[1]->text(), QStringLiteral("Alt+TAB"));
            release(&window, Qt::Key_Tab, QStringLiteral("\t"), Qt::AltModifier);
            release(&window, Qt::Key_Alt);
        }
        // Both rows reach this point with an empty field: either nothing was ever shown, or the
        // last release emptied it.
        QCOMPARE(test_support::action_fields(window)[1]->text(), QString());

        press(&window, Qt::Key_Return, QStringLiteral("\r"));

        // Return with nothing held ends the capture and reports success, but stores nothing, so
        // "old2" survives while the field stays empty. A string capture differs here: with nothing
        // typed it does store a value.
        QCOMPARE(window.state().button_configs[1], QStringLiteral("old2"));
        QCOMPARE(test_support::action_fields(window)[1]->text(), QString());
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Combo set successfully"));
        verify_at_rest(window);
    }

    void combo_keypad_enter_is_held_not_finishing()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.start_capture_combo(2);
        // Keypad Enter joins the combination under the name "ENTER", while Return ends it. The
        // check has to be on the key code, since both give the same name and the same text.
        press(&window, Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
        QCOMPARE(window.state().capture_mode, std::optional(Mode::Combo));
        QCOMPARE(test_support::action_fields(window)[2]->text(), QStringLiteral("ENTER"));
        press(&window, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.state().button_configs[2], QStringLiteral("ENTER"));
    }

    void combo_release_named_differently_stays_held()
    {
        // Shift+1 gives "!" on the press, but with Shift let go first the
        // release comes as a plain 1: the "!" stays in the combination.
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.start_capture_combo(0);
        press(&window, Qt::Key_Shift);
        press(&window, Qt::Key_Exclam, QStringLiteral("!"), Qt::ShiftModifier);
        QCOMPARE(test_support::action_fields(window)[0]->text(), QStringLiteral("Shift+!"));
        release(&window, Qt::Key_Shift);
        release(&window, Qt::Key_1, QStringLiteral("1"));
        // Held keys are kept by name. The release arrives as "1", which is not in {"!"}, so
        // nothing is removed, and the Return below stores the "!".
        QCOMPARE(window.state().pressed_keys, QSet<QString>{QStringLiteral("!")});
        QCOMPARE(test_support::action_fields(window)[0]->text(), QStringLiteral("!"));
        press(&window, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.state().button_configs[0], QStringLiteral("!"));
    }

    void string_finishes_on_return_only()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        fill_rows(window);
        window.start_capture_string(1);
        QLineEdit* field = test_support::action_fields(window)[1];
        QCOMPARE(QApplication::focusWidget(), field);

        // A null widget makes QTest type into the focus widget, here the row's field. The comma,
        // plus sign and spaces must arrive unchanged, although a plus joins the names in a
        // combination.
        QTest::keyClicks(nullptr, QStringLiteral("Hi, + there"));
        // Neither ends the capture nor adds a character: the text, the mode, the stored "old2" and
        // the writable field are all as before.
        press(nullptr, Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
        QCOMPARE(field->text(), QStringLiteral("Hi, + there"));
        QCOMPARE(window.state().capture_mode, std::optional(Mode::String));
        QCOMPARE(window.state().button_configs[1], QStringLiteral("old2"));
        QVERIFY(!field->isReadOnly());

        press(nullptr, Qt::Key_Return, QStringLiteral("\r"));

        // The "STR:" prefix is added on finishing and marks the action as text to type. The field
        // is then rewritten to show the stored form.
        QCOMPARE(window.state().button_configs, (QStringList{"old1", "STR:Hi, + there", "old3", "old4"}));
        QCOMPARE(field->text(), QStringLiteral("STR:Hi, + there"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("String set successfully"));
        QCOMPARE(QApplication::focusWidget(), field); // finishing moves no focus
        verify_at_rest(window);
    }

    void string_with_nothing_typed_stores_prefix()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_string(3);
        // Sent straight to the window, because this one is never shown and its field has no focus.
        // The empty text still replaces "old4", leaving the bare prefix.
        press(&window, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.state().button_configs[3], QStringLiteral("STR:"));
    }

    void start_takes_over_a_string_capture()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        fill_rows(window);
        window.start_capture_string(0);
        QTest::keyClicks(nullptr, QStringLiteral("abc"));

        // Begins a capture on another row without finishing or cancelling the first. The typed
        // "abc" is neither stored nor cleared from its field.
        window.start_capture_key(2);

        QCOMPARE(window.state().capture_mode, std::optional(Mode::Key));
        QCOMPARE(window.state().capture_index, 2);
        verify_active_row(window, 2);
        QCOMPARE(field_texts(window), (QStringList{"abc", "old2", "", "old4"}));
        QCOMPARE(window.state().button_configs, (QStringList{"old1", "old2", "old3", "old4"}));
        QVERIFY(!test_support::action_fields(window)[0]->isReadOnly()); // until the next finish or cancel
        QVERIFY(test_support::action_fields(window)[2]->isReadOnly());

        // Goes to the window and not to the focus widget: row 1's field is still writable and
        // could take the letter as typing.
        press(&window, Qt::Key_B, QStringLiteral("b"));

        QCOMPARE(window.state().button_configs, (QStringList{"old1", "old2", "B", "old4"}));
        QCOMPARE(field_texts(window), (QStringList{"abc", "old2", "B", "old4"}));
        // Also proves that finishing makes all rows read-only again, including row 1, which the
        // takeover had left writable.
        verify_at_rest(window);
    }

    void combo_start_drops_keys_of_an_earlier_combo()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        window.start_capture_combo(0);
        press(&window, Qt::Key_Control);
        // Replaces the running combo while Control is still down and no release has come, so the
        // held set has to be emptied by the start itself. Otherwise the next key would give
        // "Ctrl+Z" instead of "Z".
        window.start_capture_combo(1);
        QCOMPARE(test_support::action_fields(window)[0]->text(), QStringLiteral("Ctrl")); // left as it showed
        press(&window, Qt::Key_Z, QStringLiteral("z"));
        QCOMPARE(test_support::action_fields(window)[1]->text(), QStringLiteral("Z"));
        press(&window, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.state().button_configs, (QStringList{"old1", "Z", "old3", "old4"}));
    }

    void idle_keys_change_nothing()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        fill_rows(window);
        // A completed capture first, so that the window is idle with a known status and a stored
        // "A" that stray keys could damage.
        window.start_capture_key(0);
        press(&window, Qt::Key_A, QStringLiteral("a"));
        const QString status = test_support::status_line(window)->text();

        press(&window, Qt::Key_Escape, QStringLiteral("\x1b"));
        // Control and then Return would finish a combo and store "Ctrl". While idle, neither may
        // be collected, and the release must cope with a key that was never recorded.
        press(&window, Qt::Key_Control);
        press(&window, Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier);
        release(&window, Qt::Key_Control);

        QCOMPARE(test_support::status_line(window)->text(), status);
        QCOMPARE(window.state().button_configs, (QStringList{"A", "old2", "old3", "old4"}));
        QCOMPARE(field_texts(window), (QStringList{"A", "old2", "old3", "old4"}));
        verify_at_rest(window);

        // Called directly while idle, a cancel leaves even the status alone.
        window.cancel_capture();
        QCOMPARE(test_support::status_line(window)->text(), status);
    }

    void every_key_event_reaches_the_base_handler_data()
    {
        // An empty optional stands for an idle window, in which case no capture is started.
        QTest::addColumn<std::optional<Mode>>("mode");
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("idle, letter") << std::optional<Mode>() << Qt::Key_A;
        QTest::newRow("idle, Escape") << std::optional<Mode>() << Qt::Key_Escape;
        QTest::newRow("key, letter") << std::optional(Mode::Key) << Qt::Key_A;
        QTest::newRow("key, Escape") << std::optional(Mode::Key) << Qt::Key_Escape;
        QTest::newRow("combo, letter") << std::optional(Mode::Combo) << Qt::Key_A;
        QTest::newRow("combo, Return") << std::optional(Mode::Combo) << Qt::Key_Return;
        QTest::newRow("string, letter") << std::optional(Mode::String) << Qt::Key_A;
        QTest::newRow("string, Return") << std::optional(Mode::String) << Qt::Key_Return;
    }

    void every_key_event_reaches_the_base_handler()
    {
        // The base handler ignores what it does not use, so the event comes
        // back ignored only if it was passed on.
        QFETCH(std::optional<Mode>, mode);
        QFETCH(Qt::Key, key);

        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        if (mode)
            ::start(window, *mode, 0);
        // A new QKeyEvent counts as accepted and QWidget's own handler calls ignore() on it, so
        // the flag shows whether the window passed the event on.
        QKeyEvent pressed(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &pressed);
        QVERIFY(!pressed.isAccepted());

        // The press may have ended the capture, as Escape, Return or the first key in Key mode
        // does. Starting again makes the release arrive in the mode the row names.
        if (mode)
            ::start(window, *mode, 0);
        QKeyEvent released(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &released);
        QVERIFY(!released.isAccepted());
    }

    // Every action of the window with a shortcut (File > Exit's aside), in
    // every capture: the keys go to the capture and the action does not
    // run. A key capture ends with its first key, so there the shortcut's
    // modifiers are held before it begins, as when a person holds Control
    // and clicks Key. Each row first checks, with the window idle, that the
    // keys as sent here do reach the action.
    void shortcuts_go_to_the_capture_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("shortcut");
        // This window exists just to list its actions and is gone before the test rows run. The
        // rows therefore carry text and key sequences, not QAction pointers.
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        // Counts shortcuts, not actions: an action with two shortcuts adds two. The minimum at the
        // end keeps the test from passing with an empty or shrunken table.
        int actions = 0;
        for (QAction* action : window.findChildren<QAction*>()) {
            for (const QKeySequence& shortcut : action->shortcuts()) {
                if (shortcut == QKeySequence(OrvalisWindow::EXIT_SHORTCUT))
                    continue;
                // The test sends shortcut[0] alone, so a sequence of several strokes would never
                // be completed and must not slip into the table.
                QVERIFY2(shortcut.count() == 1, qPrintable(shortcut.toString()));
                ++actions;
                for (Mode mode : {Mode::Key, Mode::Combo, Mode::String})
                    QTest::addRow("%s capture, %s (%s)", mode_name(mode), qPrintable(action->text()),
                        qPrintable(shortcut.toString()))
                        << mode << action->text() << shortcut;
            }
        }
        // Open Configuration..., Save Configuration As..., Undo and Redo today.
        QVERIFY(actions >= 4);
    }

    void shortcuts_go_to_the_capture()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, action);
        QFETCH(QKeySequence, shortcut);
        const QKeyCombination combination = shortcut[0];
        const Qt::Key key = combination.key();
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        const QString text = key_text(key, modifiers);

        AnalyticsTracker tracker;
        // Both helpers are declared before the window, so they are in place while it is built and
        // are destroyed after it.
        test_support::FileDialogAnswers dialogs;
        test_support::BoxRecorder boxes;
        OrvalisWindow window(&tracker);
        QVERIFY(show_active(window));
        QAction* shortcut_action = action_named(window, action);
        QVERIFY(shortcut_action);
        QSignalSpy triggered(shortcut_action, &QAction::triggered);
        // Steps to undo and to redo, two of each, so that Undo and Redo stay
        // enabled after the idle press below: a disabled entry would not
        // take its keys anyway. Row 4 only, away from the capture's row.
        for (const char* preset : {"F1", "F2", "F3", "F4"})
            window.set_preset(3, QLatin1String(preset));
        // Four presets with two undone leave two steps each way. The idle Undo below makes that 1
        // to undo and 3 to redo, and an idle Redo makes it 3 and 1, so both entries are still
        // enabled during the capture.
        window.undo_stack()->undo();
        window.undo_stack()->undo();

        type_combination(window, combination);
        // Without this check, a shortcut that never worked with these events would look as if the
        // capture had taken it.
        QCOMPARE(triggered.count(), 1);
        // Taken after the idle press, which may itself have opened a dialog or a box. Equal counts
        // at the end then mean that the capture caused no more.
        const qsizetype dialogs_asked = dialogs.asked().size();
        const qsizetype boxes_shown = boxes.boxes().size();

        QLineEdit* field = test_support::action_fields(window)[1];
        QString stored;
        switch (mode) {
        case Mode::Key:
            hold_modifiers(window, modifiers);
            // The click carries the held modifiers, as a real one would. The capture begins here,
            // after their presses, so the next key is the first one it sees.
            QTest::mouseClick(test_support::row_button(window, QStringLiteral("Key"), 1), Qt::LeftButton, modifiers);
            system_key(window, QEvent::KeyPress, key, modifiers, text);
            // The modifiers are left out of the expected value: for Ctrl+Z the row stores "Z".
            stored = keys::qt_key_to_string(key, text);
            QCOMPARE(field->text(), stored);
            system_key(window, QEvent::KeyRelease, key, modifiers, text);
            // The capture ended on the key press, so these releases reach an idle window and must
            // not disturb the result.
            let_go_of_modifiers(window, modifiers);
            QCOMPARE(test_support::status(window), QStringLiteral("Key set successfully"));
            break;
        case Mode::Combo: {
            // Here the click comes before the modifiers, the reverse of Key mode, because a combo
            // has to see their presses to include them.
            QTest::mouseClick(test_support::row_button(window, QStringLiteral("Combo"), 1), Qt::LeftButton);
            hold_modifiers(window, modifiers);
            system_key(window, QEvent::KeyPress, key, modifiers, text);
            // Builds the expected set from the same names the window uses: Ctrl+Shift+S gives {S,
            // Ctrl, Shift}, which combine_keys turns into "Ctrl+Shift+S".
            QSet<QString> names{keys::qt_key_to_string(key, text)};
            for (const auto& [modifier_key, modifier] : modifier_keys(modifiers))
                names.insert(keys::qt_key_to_string(modifier_key, {}));
            stored = keys::combine_keys(names);
            QCOMPARE(field->text(), stored);
            // Return must come while everything is still down. After the releases the set would be
            // empty, and Return would then store nothing.
            system_key(window, QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
            system_key(window, QEvent::KeyRelease, key, modifiers, text);
            let_go_of_modifiers(window, modifiers);
            QCOMPARE(test_support::status(window), QStringLiteral("Combo set successfully"));
            break;
        }
        case Mode::String:
            QTest::mouseClick(test_support::row_button(window, QStringLiteral("String"), 1), Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), field);
            // Gives the field one edit, so that an Undo shortcut has something to take back. With
            // an empty field, the Undo row could not be told from the others.
            system_key(window, QEvent::KeyPress, Qt::Key_A, {}, QStringLiteral("a"));
            system_key(window, QEvent::KeyRelease, Qt::Key_A, {}, QStringLiteral("a"));
            type_combination(window, combination);
            QCOMPARE(window.state().capture_mode, std::optional(Mode::String));
            system_key(window, QEvent::KeyPress, Qt::Key_Return, {}, QStringLiteral("\r"));
            // The field's own undo takes the typing back, as in any text
            // field; its redo has nothing to do.
            stored = QKeySequence::keyBindings(QKeySequence::Undo).contains(shortcut) ? QStringLiteral("STR:")
                                                                                      : QStringLiteral("STR:a");
            QCOMPARE(test_support::status(window), QStringLiteral("String set successfully"));
            break;
        }
        // Still the single trigger of the idle press, so the action did not run during the
        // capture.
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(dialogs.asked().size(), dialogs_asked);
        QCOMPARE(boxes.boxes().size(), boxes_shown);
        QCOMPARE(window.state().button_configs[1], stored);
        QCOMPARE(field->text(), stored);
    }

    // The two keys that keep their effect during a capture: a plain Tab
    // moves the focus (the capture goes on), and File > Exit's Control+Q
    // closes the window.
    void tab_and_exit_act_during_a_capture_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("key") << Mode::Key;
        QTest::newRow("combo") << Mode::Combo;
        QTest::newRow("string") << Mode::String;
    }

    void tab_and_exit_act_during_a_capture()
    {
        QFETCH(Mode, mode);
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        QVERIFY(show_active(window));
        QAction* exit_action = action_named(window, QStringLiteral("Exit"));
        QVERIFY(exit_action);
        QCOMPARE(exit_action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QSignalSpy exits(exit_action, &QAction::triggered);

        const QString button = mode == Mode::Key ? QStringLiteral("Key")
            : mode == Mode::Combo                ? QStringLiteral("Combo")
                                                 : QStringLiteral("String");
        QTest::mouseClick(test_support::row_button(window, button, 2), Qt::LeftButton);
        // Remembered after the click, since the focus depends on the mode: a string start moves it
        // into the row's field.
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        system_key(window, QEvent::KeyPress, Qt::Key_Tab, {}, QStringLiteral("\t"));
        system_key(window, QEvent::KeyRelease, Qt::Key_Tab, {}, QStringLiteral("\t"));
        QVERIFY(QApplication::focusWidget() != focused);
        // Tab was not taken as input either: a key capture would have ended with it, and here mode
        // and row are unchanged.
        QCOMPARE(window.state().capture_mode, std::optional(mode));
        QCOMPARE(window.state().capture_index, 2);

        // A key capture would take Control itself: it is held from before.
        if (mode == Mode::Key) {
            // The first capture is still waiting for its key, so holding Control now would end it
            // with "Ctrl". It is cancelled and begun again with Control already down.
            window.cancel_capture();
            hold_modifiers(window, Qt::ControlModifier);
            QTest::mouseClick(test_support::row_button(window, button, 2), Qt::LeftButton, Qt::ControlModifier);
        } else {
            hold_modifiers(window, Qt::ControlModifier);
        }
        QCOMPARE(window.state().capture_mode, std::optional(mode));
        // "\x11" is the text of Control with Q, the 17th letter. The key goes through system_key
        // because a shortcut does not see events sent directly to a widget.
        system_key(window, QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
        QCOMPARE(exits.count(), 1);
        // Checked along with the trigger, to show that the action really closed the window while a
        // capture was running.
        QVERIFY(!window.isVisible());
    }

    void save_during_capture_sends_stored_actions()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.start_capture_key(0);
        // Completes a capture, so row 1 has a stored action. It is the one action the request may
        // contain.
        press(&window, Qt::Key_F5);
        test_support::scroll_box(window)->setChecked(true);

        // A combination being held on row 1 and a string being typed on row 2.
        window.start_capture_combo(1);
        press(&window, Qt::Key_Control);
        press(&window, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
        // Takes over from the unfinished combo, leaving "Ctrl+V" on show in row 2 with nothing
        // stored for it.
        window.start_capture_string(2);
        QTest::keyClicks(nullptr, QStringLiteral("draft"));
        QCOMPARE(field_texts(window), (QStringList{"F5", "Ctrl+V", "draft", ""}));

        protocol::ButtonActions actions;
        // Copies from button_configs and not from the fields. The fields show "F5", "Ctrl+V" and
        // "draft", but the stored values are "F5" and three empty strings, so Button2 to Button4
        // go out empty.
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
            actions[std::size_t(i)] = window.state().button_configs[i];
        QCOMPARE(protocol::set_config_request(actions, window.state().scroll_direction),
            QByteArray("SET_CONFIG Button1|F5;Button2|;Button3|;Button4|;SCROLL_DIR=-1\n"));
    }
};

QTEST_MAIN(TestCapture)
#include "test_capture.moc"
