// SPDX-License-Identifier: MIT
// The Test Buttons dialog: opened from the Keyboard menu with or without a
// port, every key reaching it and none closing it but Escape held down, the
// scroll control, and what a screen reader hears.

#include "analytics/tracker.h"
#include "gui/button_tester_dialog.h"
#include "gui/keyboard_window.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

namespace {

QAction* test_buttons_action(OrvalisWindow& window)
{
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->text() != QStringLiteral("Keyboard") || !menu->menu())
            continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == QStringLiteral("Test Buttons..."))
                return action;
        }
    }
    return nullptr;
}

QLabel* label(QWidget* dialog, const QString& name)
{
    return dialog->findChild<QLabel*>(name);
}

// Opens the tester from the window's menu and hands it to `handle`; the
// dialog is closed by its Close button afterwards, if it is still open, so
// that a failing check cannot leave the test waiting.
void with_tester(OrvalisWindow& window, const std::function<void(ButtonTesterDialog*)>& handle)
{
    QAction* action = test_buttons_action(window);
    QVERIFY(action);
    bool handled = false;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<ButtonTesterDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        handled = true;
        handle(dialog);
        if (dialog->isVisible())
            dialog->findChild<QPushButton*>(QStringLiteral("close_button"))->click();
    });
    action->trigger();
    QVERIFY2(handled, "Test Buttons... opened no modal dialog");
}

void send_key(QWidget* target, QEvent::Type type, Qt::Key key, bool auto_repeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), auto_repeat);
    QApplication::sendEvent(target, &event);
}

void wheel(QWidget* target, int delta)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestButtonTesterDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test_support::hide_system_ports(); }

    // No port needed; each row shows the window's action.
    void opens_from_the_keyboard_menu()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        window.set_preset(0, QStringLiteral("Ctrl+c"));
        window.set_preset(3, QStringLiteral("GUI+d"));
        QVERIFY(!window.is_connected());

        bool closed = false;
        with_tester(window, [&](ButtonTesterDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Test Buttons"));
            QVERIFY(dialog->isModal());
            QCOMPARE(label(dialog, "action_1")->text(), QStringLiteral("Ctrl+c"));
            QCOMPARE(label(dialog, "action_2")->text(), QStringLiteral("No action set"));
            for (int n = 1; n <= 4; ++n)
                QCOMPARE(label(dialog, QStringLiteral("result_%1").arg(n))->text(), QStringLiteral("Not pressed yet"));
            QCOMPARE(label(dialog, "desktop_note_4")->text(),
                QStringLiteral("Your desktop may act on GUI+d before Orvalis sees it"));
            QVERIFY(!label(dialog, "desktop_note_1"));
            QCOMPARE(
                label(dialog, "scroll_direction")->text(), QStringLiteral("Reverse Scroll Direction is not ticked"));

            dialog->findChild<QPushButton*>(QStringLiteral("close_button"))->click();
            closed = !dialog->isVisible();
        });
        QVERIFY(closed);
        QVERIFY(window.isVisible());
    }

    // A button may send any of these; none may close the tester, move its
    // focus or act in the window behind it.
    void every_key_reaches_the_tester_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("received");

        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << "ESC";
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << "TAB";
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "ENTER";
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << "SPACE";
        QTest::newRow("Exit's shortcut") << int(Qt::Key_Q) << int(Qt::ControlModifier) << "Ctrl+Q";
        QTest::newRow("Open Configuration's shortcut") << int(Qt::Key_O) << int(Qt::ControlModifier) << "Ctrl+O";
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier) << "Alt+F4";
    }

    void every_key_reaches_the_tester()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, received);

        test_support::FileDialogAnswers file_dialogs;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.set_preset(1, received);
        window.show();

        with_tester(window, [&](ButtonTesterDialog* dialog) {
            QTRY_COMPARE(QApplication::focusWidget(), dialog);
            // QTest presses the modifiers first, as a keyboard does.
            QTest::keyClick(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTRY_COMPARE(label(dialog, "result_2")->text(), QStringLiteral("Works: received %1").arg(received));
            QVERIFY(dialog->isVisible());
            QCOMPARE(QApplication::focusWidget(), dialog);
        });
        QVERIFY(window.isVisible());
        QVERIFY(file_dialogs.asked().isEmpty());
    }

    void keys_no_button_has_are_listed()
    {
        ButtonTesterDialog dialog({QStringLiteral("F5")}, false);
        dialog.show();
        QLabel* unmatched = label(&dialog, "unmatched");
        QVERIFY(unmatched->isHidden());

        QTest::keyClick(&dialog, Qt::Key_F6);
        QTest::keyClick(&dialog, Qt::Key_F5);
        QCOMPARE(unmatched->text(), QStringLiteral("Received F6, which no button is set to"));
        QVERIFY(!unmatched->isHidden());
        QCOMPARE(label(&dialog, "result_1")->text(), QStringLiteral("Works: received F5"));

        const QStringList log = dialog.findChild<QPlainTextEdit*>("event_log")->toPlainText().split(u'\n');
        QCOMPARE(log.size(), 4);
        QVERIFY2(log.last().endsWith(QStringLiteral("release F5")), qPrintable(log.last()));
    }

    // Typed characters become one string once the keys stop coming.
    void a_typed_string_ends_after_a_pause()
    {
        ButtonTesterDialog dialog({QString(), QString(), QStringLiteral("STR:Hi")}, false);
        dialog.show();
        QTest::sendKeyEvent(QTest::Click, &dialog, Qt::Key_H, QStringLiteral("H"), Qt::ShiftModifier);
        QTest::keyClick(&dialog, Qt::Key_I);
        QCOMPARE(label(&dialog, "result_3")->text(), QStringLiteral("Not pressed yet"));
        QTRY_COMPARE(label(&dialog, "result_3")->text(), QStringLiteral("Works: received STR:Hi"));
    }

    // Over the dialog or over its log alike, next to the state of the box.
    void the_scroll_control()
    {
        ButtonTesterDialog dialog({}, true);
        dialog.show();
        QCOMPARE(label(&dialog, "scroll_direction")->text(), QStringLiteral("Reverse Scroll Direction is ticked"));
        QLabel* result = label(&dialog, "scroll_result");
        QCOMPARE(result->text(), QStringLiteral("Not turned yet"));

        wheel(&dialog, 120);
        wheel(dialog.findChild<QPlainTextEdit*>("event_log")->viewport(), 120);
        QCOMPARE(result->text(), QStringLiteral("Scroll: up (2)"));
        wheel(&dialog, -120);
        QCOMPARE(result->text(), QStringLiteral("Scroll: up (2), Scroll: down (1)"));
    }

    // Escape held down closes the tester; a keyboard's button taps its keys,
    // and a tap, even one after another, leaves it open.
    void escape_held_down_closes_it_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        QTest::newRow("taps") << "taps" << false;
        QTest::newRow("held, repeating as X11 repeats") << "repeats" << true;
        QTest::newRow("held, not repeating") << "held" << true;
        QTest::newRow("held, split by the accessibility bus") << "split" << true;
        QTest::newRow("held, then released early") << "released" << false;
    }

    void escape_held_down_closes_it()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);

        ButtonTesterDialog dialog({QStringLiteral("ESC")}, false);
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        const int watch_ms = ButtonTesterDialog::LEAVE_HOLD_MS + 500;
        send_key(&dialog, QEvent::KeyPress, Qt::Key_Escape, false);
        while (clock.elapsed() < watch_ms && dialog.isVisible()) {
            if (how == QLatin1String("taps")) {
                send_key(&dialog, QEvent::KeyRelease, Qt::Key_Escape, false);
                QTest::qWait(30);
                send_key(&dialog, QEvent::KeyPress, Qt::Key_Escape, false);
            } else if (how == QLatin1String("repeats")) {
                send_key(&dialog, QEvent::KeyRelease, Qt::Key_Escape, true);
                send_key(&dialog, QEvent::KeyPress, Qt::Key_Escape, true);
            } else if (how == QLatin1String("split")) {
                // What a screen reader's bus made of a held key: repeats, and
                // now and then a plain release and press together.
                send_key(&dialog, QEvent::KeyRelease, Qt::Key_Escape, true);
                send_key(&dialog, QEvent::KeyPress, Qt::Key_Escape, true);
                send_key(&dialog, QEvent::KeyRelease, Qt::Key_Escape, false);
                send_key(&dialog, QEvent::KeyPress, Qt::Key_Escape, false);
            } else if (how == QLatin1String("released") && clock.elapsed() > ButtonTesterDialog::LEAVE_HOLD_MS / 2) {
                send_key(&dialog, QEvent::KeyRelease, Qt::Key_Escape, false);
                how = QStringLiteral("done");
            }
            QTest::qWait(40);
        }
        QCOMPARE(!dialog.isVisible(), closes);
        if (closes)
            QVERIFY(clock.elapsed() >= ButtonTesterDialog::LEAVE_HOLD_MS);
        QCOMPARE(dialog.result(), closes ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    // Each row's button, action and result can be read; the result is named
    // by its text (no name of its own), so that its changes are heard.
    void screen_readers()
    {
        ButtonTesterDialog dialog({QStringLiteral("Ctrl+c"), QStringLiteral("F5")}, false);
        dialog.show();
        QLabel* result = label(&dialog, "result_2");
        QVERIFY(result->accessibleName().isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(result);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Not pressed yet"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Result for Button 2"));
        QAccessibleInterface* action = QAccessible::queryAccessibleInterface(label(&dialog, "action_2"));
        QCOMPARE(action->text(QAccessible::Name), QStringLiteral("F5"));
        QCOMPARE(action->text(QAccessible::Description), QStringLiteral("Action of Button 2"));
        QCOMPARE(QAccessible::queryAccessibleInterface(label(&dialog, "button_2"))->text(QAccessible::Name),
            QStringLiteral("Button 2:"));

        QCOMPARE(result->children().size(), 0);
        QTest::keyClick(&dialog, Qt::Key_F5);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Works: received F5"));

        // A result is announced when it changes, as a notification of its
        // own that stands alone: no parent (a screen reader would read the
        // whole dialog first), and none of the label's children. The way out
        // is in the dialog's text and its description.
        QCOMPARE(result->children().size(), 1);
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(result->children().constFirst());
        QCOMPARE(announced->role(), QAccessible::Notification);
        QCOMPARE(announced->text(QAccessible::Name), QStringLiteral("Works: received F5"));
        QCOMPARE(announced->text(QAccessible::Description), QStringLiteral("Result for Button 2"));
        QVERIFY(!announced->parent());
        QCOMPARE(iface->childCount(), 0);
        const QString way_out = QStringLiteral("hold down Escape for a second");
        QVERIFY(dialog.accessibleDescription().contains(way_out));
        QVERIFY(label(&dialog, "instructions")->text().contains(way_out));
    }
};

QTEST_MAIN(TestButtonTesterDialog)
#include "test_button_tester_dialog.moc"
