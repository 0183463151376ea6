// SPDX-License-Identifier: MIT
#pragma once

// One whole configuration of the keyboard: what each of its four buttons
// sends and which way it scrolls.

#include <QString>

#include <array>

namespace protocol {

inline constexpr int BUTTON_COUNT = 4;
using ButtonActions = std::array<QString, BUTTON_COUNT>;

inline constexpr int NORMAL_SCROLL = 1;
inline constexpr int REVERSED_SCROLL = -1;

} // namespace protocol

struct KeyboardConfig {
    protocol::ButtonActions actions{}; // Buttons 1 to 4 at indexes 0 to 3
    // 1 normal, -1 reversed; a value the keyboard reports is kept as it is,
    // whatever it is.
    int scroll_direction = protocol::NORMAL_SCROLL;

    bool operator==(const KeyboardConfig&) const = default;
};
