#include "analytics/tracker.h"
#include "core/config.h"
#include "device/serial_connection_thread.h"
#include "gui/icon_file.h"
#include "gui/keyboard_window.h"
#include "gui/privacy_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(config::APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(config::APP_VERSION));

    const QString icon_path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("keyboard_icon.ico"));
    if (QFileInfo::exists(icon_path))
        QApplication::setWindowIcon(load_icon_file(icon_path));

    // Tracking stays off for this run unless the dialog ends through OK.
    run_startup_consent_gate();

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
