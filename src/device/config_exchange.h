// SPDX-License-Identifier: MIT
#pragma once

// The two conversations with the keyboard over an open port: read its
// configuration, and write one and wait for the acknowledgement. Each first
// discards whatever the keyboard sent since the last one, so that the reply
// belongs to the request just sent; reads one line with a 2-second read
// time-out and sets it back to 1 second straight after. When the port fails
// after the raise, the time-out stays at 2 seconds until the next exchange.

#include "device/device_port.h"
#include "keyboard/protocol.h"

#include <QString>

#include <functional>
#include <variant>

namespace exchange {

inline constexpr int NORMAL_READ_TIMEOUT_MS = 1000;
inline constexpr int EXCHANGE_READ_TIMEOUT_MS = 2000;

// The keyboard answered GET_CONFIG.
struct Loaded {
    protocol::ConfigReply reply;
};
// The reply was empty: nothing, white space only, or no valid UTF-8.
struct NoReply { };
// The reply ran past DevicePort::MAX_LINE_LENGTH bytes without its line
// feed. None of it is taken, since the entries after the cut are missing.
struct ReplyTooLong { };
// Any non-empty line answered SET_CONFIG.
struct Acknowledged { };
struct NoAcknowledgement { };
// The port reported a failure; `text` is its description.
struct PortFailure {
    QString text;
};

using LoadOutcome = std::variant<Loaded, NoReply, ReplyTooLong, PortFailure>;
using SaveOutcome = std::variant<Acknowledged, NoAcknowledgement, PortFailure>;

LoadOutcome load_config(DevicePort& port);
// Why a load failed, for a PortFailure or a ReplyTooLong, in words that
// follow "Error loading config: "; empty for the others, which have words
// of their own.
QString load_failure_text(const LoadOutcome& outcome);

// `before_write` runs once the pending input is gone and the time-out is
// raised, just before the line goes out.
SaveOutcome save_config(DevicePort& port, const KeyboardConfig& config, const std::function<void()>& before_write = {});

} // namespace exchange
