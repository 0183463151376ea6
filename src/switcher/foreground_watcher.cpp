// SPDX-License-Identifier: MIT
#include "switcher/foreground_watcher.h"

#include "switcher/foreground_source.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

const char* const NOT_TOLD = "This desktop does not tell which program is in front";

} // namespace

// The executable comes before the application id, and an empty or repeated name is left out:
// "foot" with the id "foot" gives one name, and a program with neither gives an empty list, which
// the watcher does not report.
QStringList ForegroundProgram::names() const
{
    QStringList names;
    for (const QString& name : {executable, app_id}) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString ForegroundProgram::display_name() const
{
    return !executable.isEmpty() ? executable : app_id;
}

ForegroundWatcher::ForegroundWatcher(QObject* parent)
    : QObject(parent)
{
    // Lets the type be carried by queued signal connections.
    qRegisterMetaType<ForegroundProgram>();
    const qint64 own_pid = QCoreApplication::applicationPid();
    // Every source reports through this filter. A pid of 0 (unknown) differs from the own pid, so
    // such a program still passes if it has a name.
    const ForegroundReport report = [this, own_pid](const ForegroundProgram& program) {
        if (program.pid != own_pid && !program.names().isEmpty())
            emit program_changed(program);
    };
    QString problem;
#ifdef Q_OS_WIN
    source = start_windows_source(report, problem);
#else
    // Under a Wayland compositor, X11's active window covers only the X11
    // programs running through XWayland: it is never asked there.
    const bool wayland_session = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !wayland_session)
        source = start_x11_source(report, problem);
    else
        source = start_sway_source(report, problem);
#endif
    // A source that returned null without a reason, as sway's does when it finds no socket, gets
    // the general text.
    if (!source)
        problem_text = problem.isEmpty() ? QString::fromLatin1(NOT_TOLD) : problem;
}

// Defined here, where ForegroundSource is a complete type: the header only declares it, and
// unique_ptr needs the whole type to delete it.
ForegroundWatcher::~ForegroundWatcher() = default;

bool ForegroundWatcher::is_watching() const
{
    return source != nullptr;
}

QString ForegroundWatcher::source_name() const
{
    return source ? source->name() : QString();
}

QString ForegroundWatcher::problem() const
{
    return problem_text;
}

#ifndef Q_OS_WIN
QString executable_of_process(qint64 pid)
{
    if (pid <= 0)
        return QString();
    // A link that cannot be read, because the process has ended or belongs to someone else, gives
    // an empty target and so an empty name.
    QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // A program replaced while it runs still names its old file.
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    return QFileInfo(target).fileName();
}
#endif
