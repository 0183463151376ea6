// SPDX-License-Identifier: MIT
// Orvalis's configuration window with a usage post in flight, for the exit
// figure. The program itself always posts to the real analytics host, which a
// benchmark cannot make hang on purpose; this harness builds the same window
// from the same libraries, with a tracker that posts to the endpoint given on
// the command line (one that accepts the connection and never answers).
//
// Usage: bench_exit_app URL
// It enables tracking, posts app_start, shows the window and runs the event
// loop. File > Exit (Ctrl+Q) then closes the window as in the program: the
// close posts app_close, and the process ends as the program does, once the
// wait for the posts under way has run out (neither is ever answered).

#include "analytics/tracker.h"
#include "app/settings.h"
#include "gui/keyboard_window.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_exit_app URL\n");
        return 2;
    }
    QApplication::setApplicationName(QString::fromLatin1(config::APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));

    AnalyticsTracker tracker(
        QStringLiteral("G-BENCH00000"), QStringLiteral("bench-secret"), QUrl(QString::fromLocal8Bit(argv[1])));
    tracker.enable_tracking();
    tracker.track_app_start();

    OrvalisWindow window(&tracker);
    window.show();
    return finish_posts_at_exit(QApplication::exec());
}
