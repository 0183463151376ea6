// SPDX-License-Identifier: MIT
#pragma once

// What a shown configuration changes against another, such as the one the
// keyboard was last seen to hold: which buttons differ, and the scrolling.

#include "keyboard/keyboard_config.h"

#include <array>

namespace config_changes {

struct Changes {
    std::array<bool, protocol::BUTTON_COUNT> buttons{}; // Buttons 1 to 4 at indexes 0 to 3
    bool scroll_direction = false;

    bool any() const;
};

Changes compare(const KeyboardConfig& shown, const KeyboardConfig& kept);

} // namespace config_changes
