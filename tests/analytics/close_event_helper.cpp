// SPDX-License-Identifier: MIT
// A test-only program for test_close_event: the configuration window with a
// tracker aimed at the test's endpoint, started and ended as the program
// does. Usage:
//   close_event_helper <base url> on|off exit-action|ctrl-q|close-button
// With "on", tracking is switched on and the start recorded (which posts
// app_start); with "off" the start is recorded with tracking off. It shows
// the window, prints "shown", and closes the window the given way when a line
// arrives on stdin (or stdin closes): File > Exit, its shortcut, or the platform's close
// request (what a window manager's close button sends). It then prints
// "hidden" if the window has gone, and ends as the program does.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

void close_window(OrvalisWindow& window, const char* how)
{
    if (std::strcmp(how, "exit-action") == 0) {
        for (QAction* action : window.findChildren<QAction*>()) {
            if (action->text() == QLatin1String("Exit"))
                action->trigger();
        }
    } else if (std::strcmp(how, "ctrl-q") == 0) {
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    } else if (window.windowHandle()) {
        window.windowHandle()->close();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const char* how = argv[3];

    AnalyticsTracker tracker(
        QStringLiteral("G-CLOSE00001"), QStringLiteral("close-secret"), QUrl(QString::fromLocal8Bit(argv[1])));
    if (std::strcmp(argv[2], "on") == 0)
        tracker.enable_tracking();
    tracker.track_app_start();

    OrvalisWindow window(&tracker);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return 3;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        // A line, or the end of stdin: either way the window closes, once.
        char buffer[256];
        [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        input.setEnabled(false);
        close_window(window, how);
        std::puts(window.isVisible() ? "still shown" : "hidden");
        std::fflush(stdout);
    });

    std::puts("shown");
    std::fflush(stdout);
    return finish_posts_at_exit(QApplication::exec());
}
