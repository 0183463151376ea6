// SPDX-License-Identifier: MIT
#include "gui/styles.h"

namespace styles {

// A state rule overrides only the properties it names, so a focused field keeps the font and
// padding of the first rule. A field both focused and read-only matches both state rules; the
// later one wins, giving background #f8f9fa inside the #007acc border.
const QString default_style
    = QStringLiteral("QLineEdit { background-color: #ffffff; color: #000000; font-size: 14px; font-weight: bold; "
                     "padding: 4px; border: 2px solid #cccccc; border-radius: 4px; }\n"
                     "QLineEdit:focus { border: 2px solid #007acc; background-color: #f0f8ff; }\n"
                     "QLineEdit:read-only { background-color: #f8f9fa; color: #212529; }");

// Border width and padding equal those of default_style, so swapping the two does not resize the
// field.
const QString active_style
    = QStringLiteral("QLineEdit { background-color: #ffe6e6; color: #000000; font-size: 14px; font-weight: bold; "
                     "padding: 4px; border: 2px solid #ff6b6b; border-radius: 4px; }");

// The pressed rule must follow the hover rule: a button pressed under the mouse matches both, and
// the last one wins.
const QString action_button_style
    = QStringLiteral("QPushButton { background-color: #28a745; color: white; font-size: 14px; font-weight: bold; "
                     "padding: 10px 20px; border: none; border-radius: 6px; }\n"
                     "QPushButton:hover { background-color: #218838; }\n"
                     "QPushButton:pressed { background-color: #1e7e34; }");

// Has no selector, so it applies to whichever widget it is set on.
const QString change_mark_style = QStringLiteral("color: #e67e22; font-size: 14px;");

const QString status_style
    = QStringLiteral("color: #ffffff; background-color: #2d2d2d; font-weight: bold; font-size: 14px; "
                     "padding: 8px; border-radius: 4px;");

} // namespace styles
