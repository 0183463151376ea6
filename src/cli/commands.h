// SPDX-License-Identifier: MIT
#pragma once

// orvalisctl's commands, each in a file of its own, and what they share:
// the exit codes, the invocation they are given, and the steps most of them
// take (choose the port, open it, read or write the keyboard, read a file).

#include "device/device_port.h"
#include "device/port_list.h"
#include "keyboard/keyboard_config.h"
#include "keyboard/protocol.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace cli {

namespace exit_code {
inline constexpr int DONE = 0; // for diff: no difference
inline constexpr int DEVICE = 1; // no answer, no acknowledgement, or a difference
inline constexpr int USAGE_OR_FILE = 2;
inline constexpr int PORT = 3; // the port could not be opened
} // namespace exit_code

// Everything the command line said, checked.
struct Invocation {
    std::optional<QString> port; // --port, or doctor's PORT
    bool json = false; // --json
    bool verify = false; // --verify
    bool fix = false; // doctor --fix
    QList<std::pair<int, QString>> button_actions; // --button N=ACTION, as index 0 to 3 and action
    std::optional<int> scroll_direction; // --scroll
    QString file; // FILE
    QString profile; // a profile's NAME
    bool replace = false; // --replace
    QStringList arguments; // the arguments of a command that takes several
    bool default_profile = false; // --default
    QString output; // OUTPUT, for sheet
};

using CommandFunction = int (*)(const Invocation&);

int run_ports(const Invocation& invocation);
int run_get(const Invocation& invocation);
int run_set(const Invocation& invocation);
int run_export(const Invocation& invocation);
int run_import(const Invocation& invocation);
int run_diff(const Invocation& invocation);
int run_doctor(const Invocation& invocation);
int run_profiles(const Invocation& invocation);
int run_apply(const Invocation& invocation);
int run_save_profile(const Invocation& invocation);
int run_remove_profile(const Invocation& invocation);
int run_bind(const Invocation& invocation);
int run_unbind(const Invocation& invocation);
int run_bindings(const Invocation& invocation);

// A field of `ports`' lines as text that cannot split or garble its line: a
// tab, line feed and carriage return as \t, \n and \r, and the other
// control characters (C0, DEL and C1) as \xNN; the rest as it is.
QString escaped_field(const QString& text);
int run_sheet(const Invocation& invocation);

// A step that cannot go on: the message (one line) goes to standard error,
// followed by the advice lines, and the program ends with `code`.
struct CommandError {
    int code;
    QString message;
    QStringList advice;
};

void print_out(const QString& text);
// "orvalisctl: {line}" on standard error.
void print_error(const QString& line);

// An open port to the keyboard, with its name for messages and what the
// system listed of it (nothing for a port it does not list).
struct Keyboard {
    QString port_name;
    DevicePortHandle port;
    std::optional<PortInfo> listed;
};

// The port `given` by --port, or else the only one `listed`, or else the
// listed port that is the remembered keyboard (`keyboard`). Throws
// CommandError.
QString choose_port(const std::optional<QString>& given, const QStringList& listed,
    const std::optional<QString>& keyboard = std::nullopt);

// The port named by --port, or the only one listed, or the remembered
// keyboard's; opened. Throws CommandError.
Keyboard open_keyboard(const Invocation& invocation);

// The keyboard's configuration. Without a scroll entry in its reply, normal
// scrolling is assumed, and a warning says so. A keyboard that answers is
// remembered, as the window remembers it. Throws CommandError.
KeyboardConfig read_keyboard(Keyboard& keyboard);

// Writes `config` and waits for the acknowledgement; with `verify`, reads it
// back and compares. Throws CommandError.
void write_keyboard(Keyboard& keyboard, const KeyboardConfig& config, bool verify);

// The configuration in a file. Throws CommandError.
KeyboardConfig read_config_file(const QString& path);

// "Button 2 'Ctrl+v'" style comparisons: one text per button (and the scroll
// direction) that differs, naming `left` and `right` as told.
QStringList describe_differences(
    const KeyboardConfig& left, const QString& left_name, const KeyboardConfig& right, const QString& right_name);

} // namespace cli
