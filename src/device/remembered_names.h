// SPDX-License-Identifier: MIT
#pragma once

// The buttons' names of the keyboards this computer has read, kept in the
// settings store beside the remembered keyboard, each under its keyboard's
// identity text, so that they survive a restart without a file. Like the
// identity, they never leave the machine. The most recently named keyboards
// are kept, up to MAX_KEYBOARDS.

#include "device/port_identity.h"
#include "keyboard/button_names.h"

#include <QString>

namespace remembered_names {

inline constexpr int MAX_KEYBOARDS = 16;

// "1209:a1b2 serial ORV-0001", or "1209:a1b2 at 1-3" for a keyboard without
// a serial number: the key its names are kept under.
QString identity_text(const KeyboardIdentity& identity);

// The names kept for the keyboard: all empty when none are. A stored value
// that is not a name a file could carry is ignored, as if not there.
protocol::ButtonNames load(const KeyboardIdentity& identity);
// Keeps `names` for the keyboard in place of what was kept; names that are
// all empty forget the keyboard's.
void store(const KeyboardIdentity& identity, const protocol::ButtonNames& names);

} // namespace remembered_names
