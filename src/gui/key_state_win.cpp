// SPDX-License-Identifier: MIT
#include "gui/key_state.h"

#include <windows.h>

// Asks Windows for the key's present state, for codes 1 to 0xFE.
std::optional<bool> key_is_down(quint32, quint32 native_virtual_key)
{
    const quint32 key = native_virtual_key;
    if (key == 0 || key > 0xFE)
        return std::nullopt;
    // Only the top bit means down now.
    return (GetAsyncKeyState(int(key)) & 0x8000) != 0;
}
