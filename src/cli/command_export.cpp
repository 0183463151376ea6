// SPDX-License-Identifier: MIT
// orvalisctl export: the keyboard's configuration into a file.

#include "cli/commands.h"

#include "keyboard/config_file.h"

namespace cli {

int run_export(const Invocation& invocation)
{
    Keyboard keyboard = open_keyboard(invocation);
    const KeyboardConfig config = read_keyboard(keyboard);
    const QString error = config_file::save(invocation.file, config);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

} // namespace cli
