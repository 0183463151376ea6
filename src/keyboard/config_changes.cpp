// SPDX-License-Identifier: MIT
#include "keyboard/config_changes.h"

#include <algorithm>

namespace config_changes {

// Finds what differs between two configurations: compare() sets one flag per button and one for
// scrolling, and any() tells whether at least one is set.
bool Changes::any() const
{
    return scroll_direction || std::any_of(buttons.begin(), buttons.end(), [](bool changed) { return changed; });
}

Changes compare(const KeyboardConfig& shown, const KeyboardConfig& kept)
{
    Changes changes;
    // Case counts here: "Ctrl+c" against "Ctrl+C" is a change.
    for (std::size_t i = 0; i < shown.actions.size(); ++i)
        changes.buttons[i] = shown.actions[i] != kept.actions[i];
    changes.scroll_direction = shown.scroll_direction != kept.scroll_direction;
    return changes;
}

} // namespace config_changes
