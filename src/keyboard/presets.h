// SPDX-License-Identifier: MIT
#pragma once

// The fixed list behind the Presets menu: labels with the action text each
// one stores, grouped under section headers.

#include <QStringView>

#include <array>

namespace presets {

struct Preset {
    QStringView label;
    QStringView action; // empty for a section header

    constexpr bool is_header() const { return action.isEmpty(); }
};

inline constexpr int PRESET_COUNT = 38;

// The entries in menu order; action texts are sent to the device as written.
const std::array<Preset, PRESET_COUNT>& all();

// Whether the menu draws a separator above this entry: above every section
// header except the first.
bool separator_before(const Preset& preset);

} // namespace presets
