// SPDX-License-Identifier: MIT
// The button tester on a real X server: the four buttons set by a captured
// combination, a captured key, a captured string and a preset; then the
// tester opened from the Keyboard menu, sent what the keyboard would send as
// real key presses and wheel clicks through the X server (xdotool), and each
// row read as matched. Run by run_on_xvfb.sh.

#include "analytics/tracker.h"
#include "gui/button_tester_dialog.h"
#include "gui/keyboard_window.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Every event goes through the X server; the program sees only what it sends.
bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

bool focus(QWidget* window)
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())});
}

QAction* test_buttons_action(OrvalisWindow& window)
{
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->text() == QStringLiteral("Keyboard") && menu->menu() && !menu->menu()->actions().isEmpty())
            return menu->menu()->actions().first();
    }
    return nullptr;
}

} // namespace

class TestButtonTesterOnScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        test_support::hide_system_ports();
    }

    void four_buttons_tested()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(focus(&window));
        QTRY_VERIFY(window.isActiveWindow());
        // As after a click on the window: the port list would take the keys.
        window.setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), &window);
        const QStringList& configs = window.state().button_configs;

        window.start_capture_combo(0);
        QVERIFY(xdotool({"keydown", "ctrl", "keydown", "c", "key", "Return", "keyup", "c", "keyup", "ctrl"}));
        QTRY_COMPARE(configs[0], QStringLiteral("Ctrl+C"));
        window.start_capture_key(1);
        QVERIFY(xdotool({"key", "F5"}));
        QTRY_COMPARE(configs[1], QStringLiteral("F5"));
        window.start_capture_string(2);
        QVERIFY(xdotool({"type", "Hi there"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(configs[2], QStringLiteral("STR:Hi there"));
        window.set_preset(3, QStringLiteral("GUI+d"));

        QAction* open_tester = test_buttons_action(window);
        QVERIFY(open_tester);
        bool checked = false;
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = qobject_cast<ButtonTesterDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            const auto close = qScopeGuard([&] { dialog->findChild<QPushButton*>("close_button")->click(); });
            const auto result = [&](int n) { return dialog->findChild<QLabel*>(QStringLiteral("result_%1").arg(n)); };
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(focus(dialog));
            QTRY_VERIFY(dialog->isActiveWindow());

            // What the keyboard types for each button, one after the other
            // at xdotool's pace: the string runs straight into the next
            // combination, as when Buttons 3 and 4 are pressed in a row.
            QVERIFY(xdotool({"key", "ctrl+c"}));
            QVERIFY(xdotool({"key", "F5"}));
            QVERIFY(xdotool({"type", "Hi there"}));
            QVERIFY(xdotool({"key", "super+d"}));
            QVERIFY(xdotool({"mousemove", "--window", QString::number(dialog->winId()), "20", "20"}));
            QVERIFY(xdotool({"click", "--repeat", "3", "4", "click", "5"}));

            QTRY_COMPARE(result(1)->text(), QStringLiteral("Works: received Ctrl+C"));
            QTRY_COMPARE(result(2)->text(), QStringLiteral("Works: received F5"));
            QTRY_COMPARE(result(3)->text(), QStringLiteral("Works: received STR:Hi there"));
            QTRY_COMPARE(result(4)->text(), QStringLiteral("Works: received GUI+D"));
            QTRY_COMPARE(dialog->findChild<QLabel*>("scroll_result")->text(),
                QStringLiteral("Scroll: up (3), Scroll: down (1)"));
            QVERIFY2(dialog->tester().unmatched().isEmpty(), qPrintable(dialog->tester().unmatched().join(", ")));
            qInfo().noquote() << "Received:\n" + dialog->tester().log().join(u'\n');
            checked = true;
        });
        open_tester->trigger();
        QVERIFY2(checked, "the tester did not open, or a check in it failed");
    }
};

QTEST_MAIN(TestButtonTesterOnScreen)
#include "test_button_tester_on_screen.moc"
