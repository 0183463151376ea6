// SPDX-License-Identifier: MIT
// orvalisctl doctor: why a port will not open, and what to type.

#include "cli/commands.h"

#include "device/port_diagnosis.h"
#include "device/port_findings.h"
#include "device/port_list.h"
#include "device/port_opening.h"

namespace cli {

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
        // Opened the way the window opens it, and let go at once.
        const ConnectionResult opened = open_device_port(name);
        if (opened.success()) {
            // A port open in another program as well opens all the same, but
            // that program may take the keyboard's replies.
            const QString shared = port_findings::render_shared(name, port_diagnosis::other_users(name));
            opened.port->close();
            print_out(QStringLiteral("%1 can be opened.\n").arg(name));
            if (!shared.isEmpty())
                print_out(shared + u'\n');
            continue;
        }
        result = exit_code::PORT;
        print_out(port_findings::render(name, port_diagnosis::diagnose(name, opened.open_failure)) + u'\n');
    }
    return result;
}

} // namespace cli
