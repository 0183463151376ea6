// SPDX-License-Identifier: MIT
// A test-only program for test_tracker_exit. Usage:
//   test_tracker_exit_helper <base url> <rounds> [control]
// One tracker (measurement ID from the environment, a fixed secret) outlives
// <rounds> application objects made one after the other; an event it tracks
// before the first of them must be dropped. In each round it
// posts one event "round_<n>" (with "control", a second tracker with an ID of
// its own posts "control_<n>" after it), prints "posted" and runs the event
// loop until a line arrives on stdin (or stdin closes). Every round but the
// last ends by destroying its application object, posts and all; the last
// ends as the program does, through finish_posts_at_exit. The exit code is 0
// when every round ended normally.

#include "analytics/tracker.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    const QUrl base_url(QString::fromLocal8Bit(argv[1]));
    const int rounds = std::atoi(argv[2]);
    const bool control = argc > 3 && std::strcmp(argv[3], "control") == 0;

    AnalyticsTracker tracker(QString(), QStringLiteral("helper-secret"), base_url);
    AnalyticsTracker control_tracker(QStringLiteral("G-CONTROL"), QStringLiteral("helper-secret"), base_url);
    tracker.enable_tracking();
    control_tracker.enable_tracking();

    // No application object yet: this one is dropped.
    tracker.track_event(QStringLiteral("before_any_application"));

    for (int round = 1; round <= rounds; ++round) {
        QCoreApplication app(argc, argv);
        tracker.track_event(QStringLiteral("round_%1").arg(round));
        if (control)
            control_tracker.track_event(QStringLiteral("control_%1").arg(round));

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0 || std::memchr(buffer, '\n', size_t(got))) {
                input.setEnabled(false);
                QCoreApplication::quit();
            }
        });

        std::fputs("posted\n", stdout);
        std::fflush(stdout);
        if (QCoreApplication::exec() != 0)
            return 1;
        if (round == rounds)
            return finish_posts_at_exit(0);
    }
    return 0;
}
