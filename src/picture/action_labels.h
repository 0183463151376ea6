// SPDX-License-Identifier: MIT
#pragma once

// Short readable forms of what a button does, for the drawing, the sheet and
// a screen reader: a typed string as its text in quotes, a combination as the
// names on its keycaps ("Ctrl+C", "Page UP").

#include "picture/picture_model.h"

#include <QString>

namespace picture {

// A button without an action: on its cap, and in full.
inline constexpr QStringView NO_ACTION_LABEL = u"Not set";
inline constexpr QStringView NO_ACTION_TEXT = u"No action set";

// "Ctrl+C", "\u201CHi there\u201D", "Not set".
QString action_label(const QString& action);

// What a screen reader says for a button: "Button 2, Copy, Ctrl+c". The name
// is left out when there is none; a string is read as "types" and its text.
QString spoken_button(const PictureModel& model, int index);

// "Normal" or "Reversed"; any other value the keyboard reports, as it is.
QString scroll_direction_label(int scroll_direction);

// What a screen reader says for the scroll control: "Scroll control,
// Normal", with the turns counted when the model shows them.
QString spoken_scroll(const PictureModel& model);

// "3 up, 1 down"
QString turns_label(const PictureModel& model);

} // namespace picture
