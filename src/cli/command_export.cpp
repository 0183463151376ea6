// SPDX-License-Identifier: MIT
// orvalisctl export: the keyboard's configuration into a file, with the
// buttons' names this computer keeps for it (the window's names), if any.

#include "cli/commands.h"

#include "device/port_identity.h"
#include "device/remembered_names.h"
#include "keyboard/config_file.h"

namespace cli {

int run_export(const Invocation& invocation)
{
    Keyboard keyboard = open_keyboard(invocation);
    const KeyboardConfig config = read_keyboard(keyboard);
    const std::optional<KeyboardIdentity> identity = keyboard.listed ? identity_of(*keyboard.listed) : std::nullopt;
    const protocol::ButtonNames names = identity ? remembered_names::load(*identity) : protocol::ButtonNames{};
    const QString error = config_file::save(invocation.file, config, names);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

} // namespace cli
