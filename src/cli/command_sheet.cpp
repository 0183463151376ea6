// SPDX-License-Identifier: MIT
// orvalisctl sheet: the sheet of a file's or the keyboard's configuration,
// with the file's names, or those this computer keeps for the keyboard.

#include "cli/commands.h"

#include "device/port_identity.h"
#include "device/remembered_names.h"
#include "keyboard/config_file.h"
#include "picture/sheet_loader.h"

namespace cli {

int run_sheet(const Invocation& invocation)
{
    picture::PictureModel model;
    KeyboardConfig config;
    if (!invocation.file.isEmpty()) {
        const config_format::ReadResult result = config_file::load(invocation.file);
        if (!result.config)
            throw CommandError{exit_code::USAGE_OR_FILE, result.error, {}};
        config = *result.config;
        model.names = result.names;
    } else {
        Keyboard keyboard = open_keyboard(invocation);
        config = read_keyboard(keyboard);
        if (const std::optional<KeyboardIdentity> identity
            = keyboard.listed ? identity_of(*keyboard.listed) : std::nullopt)
            model.names = remembered_names::load(*identity);
    }
    model.actions = config.actions;
    model.scroll_direction = config.scroll_direction;
    const QString error = sheet_loader::write(model, invocation.output);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

} // namespace cli
