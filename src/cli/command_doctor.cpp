// SPDX-License-Identifier: MIT
// orvalisctl doctor: why a port will not open, and what to type; with
// --fix, access to a refused USB keyboard for the person at this computer.

#include "cli/commands.h"

#include "device/device_access.h"
#include "device/port_diagnosis.h"
#include "device/port_findings.h"
#include "device/port_list.h"
#include "device/port_opening.h"

namespace cli {
namespace {

// What the system lists of the port, or its name alone.
PortInfo listed_port(const QString& name)
{
    const QString path = port_diagnosis::system_path(name);
    for (const PortInfo& port : list_ports()) {
        if (port.name == name || port_diagnosis::system_path(port.name) == path)
            return port;
    }
    return bare_port(name);
}

// Opened the way the window opens it, and let go at once; true when it
// opened. Says so, and who else has it open.
bool report_open(const QString& name, ConnectionResult& opened)
{
    opened = open_device_port(name);
    if (!opened.success())
        return false;
    // A port open in another program as well opens all the same, but that
    // program may take the keyboard's replies.
    const QString shared = port_findings::render_shared(name, port_diagnosis::other_users(name));
    opened.port->close();
    print_out(QStringLiteral("%1 can be opened.\n").arg(name));
    if (!shared.isEmpty())
        print_out(shared + u'\n');
    return true;
}

// Allows access to the keyboard on `name` as `decision` offers, then opens
// the port again.
int fix(const QString& name, const device_access::Decision& decision)
{
    if (!decision.offer)
        throw CommandError{exit_code::PORT, QStringLiteral("access to %1 cannot be allowed this way").arg(name),
            {device_access::unavailable_text(decision.unavailable)}};
    print_out(QStringLiteral("\nAllowing the person at this computer to use the keyboard on %1 "
                             "(an administrator's password is asked for)...\n")
                  .arg(name));
    const device_access::Outcome outcome = device_access::run_and_wait(*decision.offer);
    print_out(outcome.message + u'\n');
    if (outcome.result == device_access::Result::Declined || outcome.result == device_access::Result::Failed)
        return exit_code::PORT;
    ConnectionResult opened;
    if (report_open(name, opened))
        return exit_code::DONE;
    print_out(QStringLiteral("%1 still will not open: unplug the keyboard and plug it in again, then run "
                             "orvalisctl doctor %1.\n")
                  .arg(name));
    return exit_code::PORT;
}

} // namespace

int run_doctor(const Invocation& invocation)
{
    const QStringList ports = invocation.port ? QStringList{*invocation.port} : list_port_names();
    if (ports.isEmpty())
        throw CommandError{
            exit_code::PORT, QStringLiteral("no serial port found; connect the keyboard, or name its port"), {}};
    int result = exit_code::DONE;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const QString& name = ports[i];
        if (i > 0)
            print_out(QStringLiteral("\n"));
        ConnectionResult opened;
        if (report_open(name, opened)) {
            if (invocation.fix)
                print_out(QStringLiteral("Nothing to fix.\n"));
            continue;
        }
        result = exit_code::PORT;
        QList<port_findings::Finding> findings = port_diagnosis::diagnose(name, opened.open_failure);
        const device_access::Decision decision
            = device_access::decide(listed_port(name), findings, device_access::system_context());
        // The fix without a logout comes first.
        if (decision.offer)
            findings.prepend(device_access::offer_finding(name, *decision.offer));
        print_out(port_findings::render(name, findings) + u'\n');
        if (invocation.fix)
            result = fix(name, decision);
    }
    return result;
}

} // namespace cli
