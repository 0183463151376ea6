// SPDX-License-Identifier: MIT
#include "gui/key_state.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Asks the X server which keys are down now and reads one key's bit from the answer, waiting for a
// round trip on each call.
std::optional<bool> key_is_down(quint32 native_scan_code, quint32)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // On X11 an event's scan code is the key's code, 8 to 255.
    const quint32 keycode = native_scan_code;
    if (!x11 || !x11->connection() || keycode < 8 || keycode > 255)
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    // xcb allocates the reply with malloc, so it is released with free.
    const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
    if (!keymap)
        return std::nullopt;
    // One bit per keycode: 38 is bit 6 of byte 4.
    return (keymap->keys[keycode / 8] >> (keycode % 8) & 1) != 0;
}
