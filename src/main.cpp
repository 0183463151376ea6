#include "analytics/tracker.h"
#include "app/settings.h"
#include "device/serial_connection_thread.h"
#include "gui/icon_file.h"
#include "gui/keyboard_window.h"
#include "gui/privacy_dialog.h"
#include "gui/window_style.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmapCache>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The defaults of the C library and of Qt suit programs that allocate and
// paint a lot on many threads. This one shows a small window that is idle
// nearly all the time, and its memory is better spent on nothing.
void size_for_a_small_idle_window()
{
    // Each thread (the font set-up, a connection attempt, Qt's X connection
    // and painting helpers) allocates little and seldom at the same time as
    // another, so one allocator arena serves them all; an arena of its own
    // for each would keep its freed memory to itself.
    mallopt(M_ARENA_MAX, 1);
}

void size_painting_for_a_small_idle_window()
{
    // Qt's style keeps every button, box and scroll bar it has drawn as a
    // pixmap, up to 10 MiB, and lets go of the consent dialog's only minutes
    // after it has gone. Drawing them again takes microseconds, and this
    // window is seldom redrawn: nothing is kept.
    QPixmapCache::setCacheLimit(0);
    // Large fills are split over the thread pool, a thread per core, each
    // with its stack. A window this size gains nothing from a second one.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace

int main(int argc, char* argv[])
{
    size_for_a_small_idle_window();
    // Fontconfig reads its configuration and font caches on first use, which
    // is the consent dialog's first line of text: several milliseconds on the
    // way to the first window. The application object spends longer than that
    // waiting for the display server, so the reading is done beside it.
    std::thread font_configuration([] { FcInit(); });
    QApplication app(argc, argv);
    font_configuration.join();
    size_painting_for_a_small_idle_window();
    QApplication::setApplicationName(QString::fromLatin1(config::APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));

    const QString icon_path
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("keyboard_icon.ico"));
    const QIcon icon = QFileInfo::exists(icon_path) ? load_icon_file(icon_path) : QIcon();

    // The consent dialog is the first thing on screen and is up only for a
    // moment: it carries the sizes a title bar and a taskbar show, at the
    // screen's scale. The main window, there for the whole session, carries
    // every size, the task switcher's large ones included.
    constexpr int DIALOG_ICON_PIXELS = 64;
    QApplication::setWindowIcon(icon_sizes_up_to(icon, int(std::ceil(DIALOG_ICON_PIXELS * app.devicePixelRatio()))));

    // Tracking stays off for this run unless the dialog ends through OK.
    run_startup_consent_gate();
    QApplication::setWindowIcon(icon);
    // The consent dialog draws nothing the style changes; it is put in
    // place once the dialog has gone, off the way to the first window.
    install_window_style();

    int exit_code = 0;
    {
        OrvalisWindow window(&analytics);
        window.show();
        // `orvalis FILE`, as a double-click on a configuration file starts it.
        if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1)
            window.open_configuration_file(arguments.at(1));
        exit_code = QApplication::exec();
    }
    // The window has gone by now; the close event may still be on its way.
    exit_code = finish_posts_at_exit(exit_code);
    // An open that hangs in the system is not waited for: nothing of ours
    // may run past main, so the process ends here without it.
    if (SerialConnectionThread::attempts_under_way() > 0) {
        std::fflush(nullptr);
        std::_Exit(exit_code);
    }
    return exit_code;
}
