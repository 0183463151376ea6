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
//
// Version 2 adds the user's names for the buttons, at most one line each,
// after the entries that go to the keyboard:
//
//   # Orvalis configuration 2
//   ...
//   SCROLL_DIR=-1
//   Name1|Mute
//   Name3|Greeting
//
// A file is written in version 2 only when it holds a name, so that a file
// without names still reads in an Orvalis that knows only version 1.

#include "keyboard/button_names.h"
#include "keyboard/keyboard_config.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace config_format {

// The newest version this program reads; it reads every older one too.
inline constexpr int VERSION = 2;
// The version of a file without names, and the one that added them.
inline constexpr int PLAIN_VERSION = 1;
inline constexpr int NAMES_VERSION = 2;
// The file name extension, without its dot.
inline constexpr char EXTENSION[] = "orvalis";

// A name is short: it labels a key. Counted in characters (code points).
inline constexpr qsizetype MAX_NAME_LENGTH = 40;

// "# Orvalis configuration 1"
QString header(int version = PLAIN_VERSION);

// Why `name` cannot be kept in a file (a line feed or another control
// character, white space at either end, more than MAX_NAME_LENGTH
// characters), or an empty text when it can. An empty name is no name.
QString name_problem(const QString& name);

// The first button of `names` whose name cannot be kept, with the reason, as
// in "Button 2's name contains a line feed, ...".
std::optional<QString> names_problem(const protocol::ButtonNames& names);

// True when at least one button has a name.
bool any_name(const protocol::ButtonNames& names);

struct ReadResult {
    std::optional<KeyboardConfig> config;
    // When there is no configuration: "{file_name}:{line}: what is wrong".
    QString error;
    // The buttons' names; all empty in a version 1 file, and when refused.
    protocol::ButtonNames names{};
};

// Reads a whole file's bytes; `file_name` is only used in the error. Either
// every entry is valid and the configuration comes back, or nothing does.
ReadResult read(const QString& file_name, QByteArrayView bytes);

struct WriteResult {
    QByteArray text; // UTF-8; empty when refused
    // Set when an action would not read back the same from the keyboard, or
    // a name cannot be kept; it names the button.
    QString error;
};

// Version 1 text, as without names.
WriteResult write(const KeyboardConfig& config);
// Version 2 text when any button has a name, otherwise version 1.
WriteResult write(const KeyboardConfig& config, const protocol::ButtonNames& names);

} // namespace config_format
