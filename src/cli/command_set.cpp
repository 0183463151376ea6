// SPDX-License-Identifier: MIT
// orvalisctl set: changes the buttons and the scroll direction it is told
// about, keeping the rest of what the keyboard holds.

#include "cli/commands.h"

namespace cli {

int run_set(const Invocation& invocation)
{
    Keyboard keyboard = open_keyboard(invocation);
    KeyboardConfig config = read_keyboard(keyboard);
    for (const auto& [index, action] : invocation.button_actions)
        config.actions[std::size_t(index)] = action;
    if (invocation.scroll_direction)
        config.scroll_direction = *invocation.scroll_direction;
    write_keyboard(keyboard, config, invocation.verify);
    return exit_code::DONE;
}

} // namespace cli
