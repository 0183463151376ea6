// SPDX-License-Identifier: MIT
#pragma once

// The command line of orvalis-devsim.

#include "device.h"
#include "pacing.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace devsim {

inline constexpr std::string_view PROGRAM_NAME = "orvalis-devsim";
inline constexpr std::uint32_t DEFAULT_BAUD = 115200;
inline constexpr std::uint32_t MAX_DELAY_MS = 3'600'000;

struct Options {
    std::optional<std::string> link; // --link PATH
    std::optional<std::string> config; // --config TEXT
    std::optional<std::string> store; // --store FILE
    std::uint32_t baud = DEFAULT_BAUD; // --baud N, 0 = unpaced
    std::uint32_t delay_ms = 0; // --delay MS
    bool stale = false; // --stale
    FaultModes faults; // --silent --whitespace --invalid-utf8 --stream --close-mid
                       // --corrupt-store
};

struct ParsedCommandLine {
    enum class Action { run, help, error };
    Action action = Action::run;
    Options options;
    std::string error; // for Action::error: one line, without the program name
};

// `args` excludes the program name.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args);

std::string usage_text();

} // namespace devsim
