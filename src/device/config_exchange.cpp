// SPDX-License-Identifier: MIT
#include "device/config_exchange.h"

#include <exception>

namespace exchange {

namespace {

// Sends `request` and reads the one line that answers it.
QString converse(DevicePort& port, const QByteArray& request, const std::function<void()>& before_write)
{
    // Must come before the write: a line left from earlier would otherwise be read as the answer
    // to this request.
    port.discard_pending_input();
    // The raised time-out also bounds write_bytes, which uses the same value, so an exchange can
    // take up to about twice as long.
    port.set_read_timeout(EXCHANGE_READ_TIMEOUT_MS);
    if (before_write)
        before_write();
    port.write_bytes(request);
    const QString reply = protocol::decode_reply(port.read_line());
    port.set_read_timeout(NORMAL_READ_TIMEOUT_MS);
    return reply;
}

} // namespace

// Failures thrown by the port come back as PortFailure, so callers inspect the variant and need no
// catch for them.
LoadOutcome load_config(DevicePort& port)
{
    try {
        const QString reply = converse(port, protocol::get_config_request(), {});
        if (reply.isEmpty())
            return NoReply{};
        return Loaded{protocol::read_config_reply(reply)};
    } catch (const std::exception& e) {
        return PortFailure{failure_text(e)};
    }
}

SaveOutcome save_config(DevicePort& port, const KeyboardConfig& config, const std::function<void()>& before_write)
{
    try {
        const QString reply = converse(port, protocol::set_config_request(config), before_write);
        // The text of the answer is not examined, so Acknowledged does not prove what was stored;
        // reading back does.
        if (reply.isEmpty())
            return NoAcknowledgement{};
        return Acknowledged{};
    } catch (const std::exception& e) {
        return PortFailure{failure_text(e)};
    }
}

} // namespace exchange
