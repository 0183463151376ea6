// SPDX-License-Identifier: MIT
#pragma once

// Starting the switcher at login, only when the user asks for it: on Linux
// an entry in the desktop's autostart folder ($XDG_CONFIG_HOME/autostart),
// on Windows a value under the user's Run key. Turning it off removes them.

#include <QString>

namespace autostart {

bool enabled();
// Writes or removes the entry that starts `program`; the error, or empty.
QString set_enabled(bool on, const QString& program);

#ifndef Q_OS_WIN
// The autostart entry's path, and its text for `program`.
QString entry_path();
QString entry_text(const QString& program);
#endif

} // namespace autostart
