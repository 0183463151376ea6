// SPDX-License-Identifier: MIT
#include "device/port_diagnosis.h"

#include "device/port_list.h"

#include <windows.h>

// What Windows shows an ordinary program about a port: whether it exists,
// and whether the open was refused. Windows gives a port to one program at
// a time and does not say which program holds it, so a refusal is reported
// as that, with the ports Windows knows.

namespace port_diagnosis {

using port_findings::Finding;

SystemView::SystemView(const QString&)
{
}

QString SystemView::under_root(const QString& path) const
{
    return path;
}

QString SystemView::from_root(const QString& path) const
{
    return path;
}

std::optional<NodeStatus> SystemView::status(const QString&) const
{
    return std::nullopt;
}

Identity SystemView::identity() const
{
    return Identity{0, 0, {}, qEnvironmentVariable("USERNAME")};
}

bool SystemView::refuses_access(const QString&) const
{
    return false;
}

qint64 SystemView::own_pid() const
{
    return qint64(GetCurrentProcessId());
}

// COM7 and \\.\COM7 name the same port; the diagnosis speaks of COM7.
QString system_path(const QString& port_name)
{
    if (port_name.startsWith(QLatin1String("\\\\.\\")))
        return port_name.mid(4);
    return port_name;
}

QList<Finding> diagnose(const QString& port_name, const OpenFailure& failure, const SystemView&)
{
    const QString port = system_path(port_name);
    QList<Finding> findings;
    switch (failure.error) {
    case PortOpenError::Missing:
        findings << port_findings::missing(port);
        break;
    case PortOpenError::Refused:
        findings << port_findings::refused_by_windows(port);
        break;
    default:
        findings << port_findings::unexplained(port, failure.text);
        break;
    }
    findings << port_findings::known_ports(system_port_names());
    return findings;
}

// Windows opens a serial port for one program only: when it opened here, no
// other program has it.
QList<Finding> other_users(const QString&, const SystemView&)
{
    return {};
}

} // namespace port_diagnosis
