// SPDX-License-Identifier: MIT
#include "device/config_exchange.h"

#include <exception>

namespace exchange {

namespace {

// Sends `request` and reads the one line that answers it.
DevicePort::Line converse(DevicePort& port, const QByteArray& request, const std::function<void()>& before_write)
{
    port.discard_pending_input();
    port.set_read_timeout(EXCHANGE_READ_TIMEOUT_MS);
    if (before_write)
        before_write();
    port.write_bytes(request);
    DevicePort::Line line = port.read_line();
    port.set_read_timeout(NORMAL_READ_TIMEOUT_MS);
    return line;
}

} // namespace

LoadOutcome load_config(DevicePort& port)
{
    try {
        const DevicePort::Line line = converse(port, protocol::get_config_request(), {});
        // Entries read from the first part of a line would empty the
        // buttons whose entries were cut off.
        if (line.cut)
            return ReplyTooLong{};
        const QString reply = protocol::decode_reply(line.bytes);
        if (reply.isEmpty())
            return NoReply{};
        return Loaded{protocol::read_config_reply(reply)};
    } catch (const std::exception& e) {
        return PortFailure{failure_text(e)};
    }
}

QString load_failure_text(const LoadOutcome& outcome)
{
    if (const auto* failure = std::get_if<PortFailure>(&outcome))
        return failure->text;
    if (std::holds_alternative<ReplyTooLong>(outcome))
        return QStringLiteral("The reply ran past %1 MiB without a line feed; nothing of it was taken")
            .arg(DevicePort::MAX_LINE_LENGTH / (1024 * 1024));
    return QString();
}

SaveOutcome save_config(DevicePort& port, const KeyboardConfig& config, const std::function<void()>& before_write)
{
    try {
        // Any line acknowledges, a cut one too: the keyboard has answered.
        const QString reply
            = protocol::decode_reply(converse(port, protocol::set_config_request(config), before_write).bytes);
        if (reply.isEmpty())
            return NoAcknowledgement{};
        return Acknowledged{};
    } catch (const std::exception& e) {
        return PortFailure{failure_text(e)};
    }
}

} // namespace exchange
