// SPDX-License-Identifier: MIT
#include "switcher/autostart.h"

#include <QDir>
#include <QSettings>

namespace autostart {

namespace {

// Under HKEY_CURRENT_USER the value can be written without administrator rights and concerns this
// user alone.
constexpr char RUN_KEY[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char VALUE_NAME[] = "Orvalis Switcher";

} // namespace

bool enabled()
{
    return QSettings(QLatin1String(RUN_KEY), QSettings::NativeFormat).contains(QLatin1String(VALUE_NAME));
}

QString set_enabled(bool on, const QString& program)
{
    // NativeFormat makes QSettings take the text as a registry path, not a file name.
    QSettings run(QLatin1String(RUN_KEY), QSettings::NativeFormat);
    if (on)
        run.setValue(QLatin1String(VALUE_NAME), u'"' + QDir::toNativeSeparators(program) + u'"');
    else
        run.remove(QLatin1String(VALUE_NAME));
    // setValue() and remove() return nothing; sync() forces the change out, so that status() can
    // tell whether it failed.
    run.sync();
    if (run.status() != QSettings::NoError)
        return QStringLiteral("the Run key could not be changed");
    return QString();
}

} // namespace autostart
