// SPDX-License-Identifier: MIT
// orvalisctl ports: the ports the window offers, one a line.

#include "cli/commands.h"

#include "device/port_list.h"

namespace cli {

int run_ports(const Invocation&)
{
    for (const QString& name : list_port_names())
        print_out(name + u'\n');
    return exit_code::DONE;
}

} // namespace cli
