// SPDX-License-Identifier: MIT
#include "switcher/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace autostart {

namespace {

// An Exec argument: quoted, with the characters that the quoting reserves
// escaped, and then escaped again as a desktop entry's string value.
QString exec_argument(const QString& path)
{
    // For /opt/a$b the loop gives /opt/a\$b and the replacement after it /opt/a\\$b; a backslash
    // in the path itself ends up as four. The outer quotes are added last, so that neither pass
    // escapes them.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // This must follow the loop, because the backslashes the loop added have to be doubled too.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    // A single percent sign would start a field code in an Exec line.
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

QString entry_path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/orvalis-switcher.desktop"));
}

QString entry_text(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvalis Switcher\n"
                          "Comment=Switches the keyboard's profile with the program in front\n"
                          "Exec=%1\n"
                          "Icon=example.taskeln.Orvalis\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n")
        .arg(exec_argument(program));
}

// Only the file's presence counts: an entry written for another path of the program also reads as
// enabled.
bool enabled()
{
    return QFile::exists(entry_path());
}

QString set_enabled(bool on, const QString& program)
{
    const QString path = entry_path();
    if (!on) {
        // An entry that is already gone is a success, so turning it off twice gives no error.
        if (QFile::exists(path) && !QFile::remove(path))
            return QStringLiteral("%1 could not be removed").arg(QDir::toNativeSeparators(path));
        return QString();
    }
    // mkpath() also succeeds when the folder exists; QSaveFile would not create it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("the folder of %1 could not be made").arg(QDir::toNativeSeparators(path));
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed
    // write leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry_text(program).toUtf8()) < 0 || !file.commit())
        return QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}

} // namespace autostart
