// SPDX-License-Identifier: MIT
#pragma once

// The configuration file's text: UTF-8, one entry a line, in the entry
// grammar of the keyboard's protocol, so that a file reads like what goes on
// the wire and diffs cleanly:
//
//   # Orvalis configuration 1
//   Button1|ESC
//   Button2|Ctrl+c
//   Button3|STR:Hi there
//   Button4|
//   SCROLL_DIR=-1
//
// The first line names the format and its version. After it, blank lines and
// lines that start with '#' are comments; every other line is one entry, and
// each button and the scroll direction has exactly one. A line may end in a
// carriage return and a line feed.

#include "keyboard/keyboard_config.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace config_format {

inline constexpr int VERSION = 1;
// The file name extension, without its dot.
inline constexpr char EXTENSION[] = "orvalis";

// "# Orvalis configuration 1"
QString header();

struct ReadResult {
    std::optional<KeyboardConfig> config;
    // When there is no configuration: "{file_name}:{line}: what is wrong".
    QString error;
};

// Reads a whole file's bytes; `file_name` is only used in the error. Either
// every entry is valid and the configuration comes back, or nothing does.
ReadResult read(const QString& file_name, QByteArrayView bytes);

struct WriteResult {
    QByteArray text; // UTF-8; empty when refused
    // Set when an action would not read back the same from the keyboard; it
    // names the button.
    QString error;
};

WriteResult write(const KeyboardConfig& config);

} // namespace config_format
