// SPDX-License-Identifier: MIT
#pragma once

// Whether a key is down at this moment, as the window system keeps it. A key
// event says what happened some time ago, and with a screen reader each one
// reaches the program only after the accessibility bus has let it pass, so a
// held key's repeats may come as plain releases and presses. The window
// system's own state of the key is what a person's finger is doing.

#include <QtGlobal>

#include <optional>

// Whether the key that a key event gave as `native_scan_code` and
// `native_virtual_key` is down now; nothing where the window system does not
// tell: the offscreen platform, and Wayland, where a client knows of the
// keyboard only the events the compositor sends it.
std::optional<bool> key_is_down(quint32 native_scan_code, quint32 native_virtual_key);
