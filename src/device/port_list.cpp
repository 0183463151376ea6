// SPDX-License-Identifier: MIT
#include "device/port_list.h"

#include <QDir>

#include <algorithm>

namespace {

// Builds the list of serial ports from the system's listing followed by extra paths. list_ports
// gets the first part through a replaceable function pointer, and merge_ports joins both parts.
// system_port_names calls system_ports directly, so a replaced source does not affect it.
QStringList names_of(const QList<PortInfo>& ports)
{
    QStringList names;
    names.reserve(ports.size());
    for (const PortInfo& port : ports)
        names.append(port.name);
    return names;
}

SystemPortSource port_source = &system_ports;

} // namespace

PortInfo bare_port(const QString& name)
{
    PortInfo port;
    port.name = name;
    return port;
}

QList<PortInfo> merge_ports(const QList<PortInfo>& system_ports, const QString& extra_ports)
{
    QList<PortInfo> ports;
    const auto add = [&ports](const PortInfo& port) {
        // The first entry with a name wins, so a system port keeps its USB facts when an extra
        // path repeats it.
        const bool known = std::any_of(
            ports.cbegin(), ports.cend(), [&port](const PortInfo& listed) { return listed.name == port.name; });
        if (!port.name.isEmpty() && !known)
            ports.append(port);
    };
    for (const PortInfo& port : system_ports)
        add(port);
    // With ":" as separator, "/dev/a::/dev/b" gives two ports.
    for (const QString& name : extra_ports.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        add(bare_port(name));
    return ports;
}

QStringList merge_port_names(const QStringList& system_ports, const QString& extra_ports)
{
    QList<PortInfo> ports;
    for (const QString& name : system_ports)
        ports.append(bare_port(name));
    return names_of(merge_ports(ports, extra_ports));
}

void set_system_port_source(SystemPortSource source)
{
    // Null must not be stored, because list_ports calls the pointer unchecked.
    port_source = source ? source : &system_ports;
}

QList<PortInfo> list_ports()
{
    return merge_ports(port_source(), qEnvironmentVariable("ORVALIS_EXTRA_PORTS"));
}

QStringList list_port_names()
{
    return names_of(list_ports());
}

QStringList system_port_names()
{
    return names_of(system_ports());
}
