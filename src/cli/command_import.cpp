// SPDX-License-Identifier: MIT
// orvalisctl import: a file's configuration onto the keyboard. The file's
// button names stay in the file: the keyboard has no place for them.

#include "cli/commands.h"

namespace cli {

int run_import(const Invocation& invocation)
{
    // The file is read whole before the keyboard is touched.
    const KeyboardConfig config = read_config_file(invocation.file);
    Keyboard keyboard = open_keyboard(invocation);
    write_keyboard(keyboard, config, invocation.verify);
    return exit_code::DONE;
}

} // namespace cli
