// SPDX-License-Identifier: MIT
#include "analytics/tracker.h"
#include "app/program_arguments.h"
#include "app/settings.h"
#include "device/serial_connection_thread.h"
#include "gui/icon_file.h"
#include "gui/keyboard_window.h"
#include "gui/privacy_dialog.h"
#include "gui/startup_measures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // --help, --version and a mistaken option are answered before anything
    // starts: no display, no consent dialog.
    const program_arguments::Reading arguments = program_arguments::read(argc, argv);
    if (const std::optional<int> exit_code = program_arguments::answer(arguments))
        return *exit_code;

    StartupMeasures measures;
    QApplication app(argc, argv);
    measures.application_created();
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

    int exit_code = 0;
    {
        OrvalisWindow window(&analytics);
        window.show();
        // `orvalis FILE`, as a double-click on a configuration file starts it.
        if (const std::optional<QString>& file = std::get<program_arguments::Start>(arguments).file)
            window.open_configuration_file(*file);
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
