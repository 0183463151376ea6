// SPDX-License-Identifier: MIT
#include "keyboard/presets.h"

namespace presets {

namespace {

// Holds the fixed table of ready-made actions, each a label to show and the action text it stands
// for, in groups opened by a header row with an empty action. all() gives out the table itself,
// without a copy, and separator_before() tells where a new group needs a line above it.
constexpr QStringView FIRST_HEADER = u"-- Common Keys --";

// The rows are listed in display groups; PRESET_COUNT has to change along with them.
constexpr std::array<Preset, PRESET_COUNT> PRESETS{{
    {FIRST_HEADER, {}},
    {u"Escape", u"ESC"},
    {u"Space", u"SPACE"},
    {u"Enter", u"ENTER"},
    {u"Tab", u"TAB"},
    {u"BACKSPACE", u"BACKSPACE"},
    {u"Delete", u"DELETE"},
    {u"Caps Lock", u"CAPS_LOCK"},
    {u"Page UP", u"PRIOR"},
    {u"Page DOWN", u"NEXT"},

    {u"-- Modifiers --", {}},
    {u"Ctrl", u"Ctrl"},
    {u"Alt", u"Alt"},
    {u"Shift", u"Shift"},
    {u"Windows/GUI", u"GUI"},

    {u"-- Common Combinations --", {}},
    {u"Ctrl+C (Copy)", u"Ctrl+c"},
    {u"Ctrl+V (Paste)", u"Ctrl+v"},
    {u"Ctrl+Z (Undo)", u"Ctrl+z"},
    {u"Ctrl+Y (Redo)", u"Ctrl+y"},
    {u"Ctrl+A (Select All)", u"Ctrl+a"},
    {u"Ctrl+S (Save)", u"Ctrl+s"},
    {u"Alt+Tab", u"Alt+Tab"},
    {u"Alt+F4 (Close)", u"Alt+F4"},
    {u"Win+D (Show Desktop)", u"GUI+d"},

    {u"-- Function Keys --", {}},
    {u"F1", u"F1"},
    {u"F2", u"F2"},
    {u"F3", u"F3"},
    {u"F4", u"F4"},
    {u"F5", u"F5"},
    {u"F6", u"F6"},
    {u"F7", u"F7"},
    {u"F8", u"F8"},
    {u"F9", u"F9"},
    {u"F10", u"F10"},
    {u"F11", u"F11"},
    {u"F12", u"F12"},
}};

} // namespace

const std::array<Preset, PRESET_COUNT>& all()
{
    return PRESETS;
}

// The first header is left out because nothing stands above it. It is recognised by its label, so
// no other header may use the same text.
bool separator_before(const Preset& preset)
{
    return preset.is_header() && preset.label != FIRST_HEADER;
}

} // namespace presets
