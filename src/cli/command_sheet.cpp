// SPDX-License-Identifier: MIT
// orvalisctl sheet: the sheet of a file's or the keyboard's configuration.

#include "cli/commands.h"

#include "picture/sheet_loader.h"

namespace cli {

int run_sheet(const Invocation& invocation)
{
    KeyboardConfig config;
    if (!invocation.file.isEmpty()) {
        config = read_config_file(invocation.file);
    } else {
        Keyboard keyboard = open_keyboard(invocation);
        config = read_keyboard(keyboard);
    }
    picture::PictureModel model;
    model.actions = config.actions;
    model.scroll_direction = config.scroll_direction;
    const QString error = sheet_loader::write(model, invocation.output);
    if (!error.isEmpty())
        throw CommandError{exit_code::USAGE_OR_FILE, error, {}};
    return exit_code::DONE;
}

} // namespace cli
