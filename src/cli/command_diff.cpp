// SPDX-License-Identifier: MIT
// orvalisctl diff: what differs between the keyboard and a file, a line for
// each button (and the scroll direction) that differs. A file's button names
// are not compared: the keyboard has none.

#include "cli/commands.h"

namespace cli {

int run_diff(const Invocation& invocation)
{
    const KeyboardConfig file = read_config_file(invocation.file);
    Keyboard keyboard = open_keyboard(invocation);
    const KeyboardConfig device = read_keyboard(keyboard);
    const QStringList differences
        = describe_differences(device, QStringLiteral("keyboard"), file, QStringLiteral("file"));
    for (const QString& difference : differences)
        print_out(difference + u'\n');
    return differences.isEmpty() ? exit_code::DONE : exit_code::DEVICE;
}

} // namespace cli
