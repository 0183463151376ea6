#include "analytics/tracker.h"
#include "core/config.h"
#include "gui/icon_file.h"
#include "gui/keyboard_window.h"
#include "gui/privacy_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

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

    OrvalisWindow window(&analytics);
    window.show();
    // `orvalis FILE`, as a double-click on a configuration file starts it.
    if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1)
        window.open_configuration_file(arguments.at(1));
    // The window has gone by now; the close event may still be on its way.
    return finish_posts_at_exit(QApplication::exec());
}
