// SPDX-License-Identifier: MIT
#include "device/port_list.h"

#include <QDir>

QStringList merge_port_names(const QStringList& system_ports, const QString& extra_ports)
{
    QStringList names;
    const auto add = [&names](const QString& name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    for (const QString& name : system_ports)
        add(name);
    for (const QString& name : extra_ports.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        add(name);
    return names;
}

namespace {

SystemPortSource port_source = &system_port_names;

} // namespace

void set_system_port_source(SystemPortSource source)
{
    port_source = source ? source : &system_port_names;
}

QStringList list_port_names()
{
    return merge_port_names(port_source(), qEnvironmentVariable("ORVALIS_EXTRA_PORTS"));
}
