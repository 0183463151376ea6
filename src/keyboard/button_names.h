// src/keyboard/button_names.h
// SPDX-License-Identifier: MIT
#pragma once

// The user's own name for each button ("Mute", "Copy"). Names stay on this
// computer and in files: they are never sent to the keyboard.

#include "keyboard/keyboard_config.h"

#include <QString>

#include <array>

namespace protocol {
using ButtonNames = std::array<QString, BUTTON_COUNT>;
} // namespace protocol
