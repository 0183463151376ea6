// SPDX-License-Identifier: MIT
#pragma once

// What the drawing of the keyboard shows: each button's action and name, the
// scroll direction and, in the button tester, what has just arrived.

#include "keyboard/button_names.h"
#include "keyboard/keyboard_config.h"

#include <QStringList>

#include <array>

namespace picture {

struct PictureModel {
    protocol::ButtonActions actions{};
    protocol::ButtonNames names{};
    int scroll_direction = protocol::NORMAL_SCROLL;

    // The button tester's state.
    std::array<bool, protocol::BUTTON_COUNT> lit{}; // the button's action has just arrived
    bool unmatched_lit = false; // something arrived that no button is set to
    bool shows_turns = false; // the scroll control shows its turns below
    int turns_up = 0;
    int turns_down = 0;

    bool operator==(const PictureModel&) const = default;
};

// The model of a configuration as the window shows it: `actions` may hold
// fewer than four entries, the rest count as empty.
inline PictureModel model_of(const QStringList& actions, const protocol::ButtonNames& names, int scroll_direction)
{
    PictureModel model;
    for (int i = 0; i < protocol::BUTTON_COUNT && i < actions.size(); ++i)
        model.actions[std::size_t(i)] = actions[i];
    model.names = names;
    model.scroll_direction = scroll_direction;
    return model;
}

} // namespace picture
