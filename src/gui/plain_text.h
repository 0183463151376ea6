// SPDX-License-Identifier: MIT
#pragma once

// Texts that come from outside (a device's product name, maker or serial
// number) shown where Qt would take them for rich text when they look like
// HTML: a tooltip, an item's tooltip.

#include <QString>

// `text` as a tooltip that shows it as it is: unchanged when Qt would show it
// as plain text anyway, and otherwise as rich text that says exactly `text`.
QString plain_tooltip(const QString& text);
