// SPDX-License-Identifier: MIT
#pragma once

// Configurations and configuration file texts shared by the tests of the
// file format, the exchange with the keyboard and the window's File menu.

#include "keyboard/keyboard_config.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>

namespace test_support {

// The four actions in button order, and the scroll direction.
inline KeyboardConfig make_config(const QStringList& actions, int scroll)
{
    KeyboardConfig config;
    std::copy_n(
        actions.begin(), std::min<qsizetype>(actions.size(), qsizetype(config.actions.size())), config.actions.begin());
    config.scroll_direction = scroll;
    return config;
}

// A well-formed file: each kind of action, an empty one and reversed scrolling.
inline const QByteArray EXAMPLE_FILE = "# Orvalis configuration 1\n"
                                       "Button1|ESC\n"
                                       "Button2|Ctrl+c\n"
                                       "Button3|STR:Hi there\n"
                                       "Button4|\n"
                                       "SCROLL_DIR=-1\n";

} // namespace test_support
