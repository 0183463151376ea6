// SPDX-License-Identifier: MIT
#pragma once

// The keyboard's line protocol: building the two requests and reading replies.
//
//   GET_CONFIG\n                       -> one line of ';'-separated entries
//   SET_CONFIG Button1|a;...;SCROLL_DIR=d\n -> any non-empty line acknowledges

#include "keyboard/keyboard_config.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace protocol {

// "GET_CONFIG\n".
QByteArray get_config_request();

// "Button1|{a1};Button2|{a2};Button3|{a3};Button4|{a4};SCROLL_DIR={d}", with
// the actions exactly as given: nothing is escaped, quoted or trimmed.
QString config_payload(const ButtonActions& actions, int scroll_direction);

// "SET_CONFIG " + payload + "\n", encoded as UTF-8.
QByteArray set_config_request(const ButtonActions& actions, int scroll_direction);
QByteArray set_config_request(const KeyboardConfig& config);

// Why `action` would not read back the same from the keyboard (it holds ';',
// '|' or a line feed, or begins or ends with white space, which the reply
// reader trims), or an empty text when it would.
QString action_wire_problem(const QString& action);

// The first button of `config` whose action would not read back the same,
// with the reason, as in "Button 2's action contains ';', ...".
std::optional<QString> config_wire_problem(const KeyboardConfig& config);

// A reply line as text: invalid UTF-8 dropped, white space trimmed at both
// ends. An empty result means that the device gave no reply.
QString decode_reply(QByteArrayView bytes);

// A decimal integer with optional surrounding white space and an optional
// sign; nullopt for anything else, and for a value outside the range of int.
std::optional<int> parse_decimal(const QString& text);

struct ButtonEntry {
    int index; // 0 to 3
    QString action; // trimmed
    bool operator==(const ButtonEntry&) const = default;
};
struct ScrollEntry {
    int value;
    bool operator==(const ScrollEntry&) const = default;
};
using ReplyEntry = std::variant<ButtonEntry, ScrollEntry>;

// The valid entries of a decoded GET_CONFIG reply, in the order in which they
// must be applied; malformed entries are left out without a trace.
QList<ReplyEntry> parse_config_reply(const QString& reply);

// A GET_CONFIG reply, read both ways: entry by entry, for a reader that
// applies each entry in turn, and as one configuration, in which a button
// without a valid entry is empty, the last valid entry of each wins, and the
// scroll direction is normal unless a valid scroll entry says otherwise.
struct ConfigReply {
    QList<ReplyEntry> entries;
    KeyboardConfig config;
    bool scroll_reported = false; // some valid entry gave the scroll direction
};
ConfigReply read_config_reply(const QString& reply);

// What a window that shows `shown` shows once it has applied the entries in
// turn: every button cleared first, even by a reply without a valid entry;
// each scroll entry goes to the "reversed" box as it arrives, and a box whose
// tick changes stands for its own value (ticked -1, unticked 1), so a 5 that
// unticks the box becomes 1 and a 5 that leaves it unticked stays 5.
KeyboardConfig apply_reply(const KeyboardConfig& shown, const QList<ReplyEntry>& entries);

} // namespace protocol
