// SPDX-License-Identifier: MIT
#include "device/port_diagnosis.h"

using port_findings::Finding;

namespace port_diagnosis {

QList<Finding> held_by_each(const QString& port, const QList<Holder>& holders)
{
    QList<Finding> findings;
    for (const Holder& holder : holders)
        findings << port_findings::held_by(port, holder.pid, holder.command);
    return findings;
}

QList<Finding> holder_and_port_findings(
    const QString& port, const OpenFailure& failure, const QList<Holder>& holders, const QStringList& known_ports)
{
    QList<Finding> findings;
    switch (failure.error) {
    case PortOpenError::Missing:
        findings << port_findings::missing(port);
        break;
    case PortOpenError::Refused:
        // A process that holds the port says why; without one the refusal
        // itself is all there is to say.
        findings << held_by_each(port, holders);
        if (findings.isEmpty())
            findings << port_findings::refused_by_windows(port);
        break;
    default:
        findings << port_findings::unexplained(port, failure.text);
        break;
    }
    findings << port_findings::known_ports(known_ports);
    return findings;
}

} // namespace port_diagnosis
