// SPDX-License-Identifier: MIT
// The reply reader: arbitrary bytes from the device.
// Properties: decoding gives trimmed text without replacement characters of
// its own; valid UTF-8 decodes exactly as Qt does; every entry read is in
// range and trimmed; and a configuration without separators in its actions
// reads back exactly as it was sent.

#include "fuzz_support.h"
#include "keyboard/protocol.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using fuzz::require;

namespace {

bool is_valid_utf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes && !bytes.contains('\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString reply = protocol::decode_reply(bytes);

    require(reply == reply.trimmed());
    if (!bytes.contains("\xef\xbf\xbd"))
        require(!reply.contains(QChar::ReplacementCharacter));
    if (is_valid_utf8(bytes))
        require(reply == QString::fromUtf8(bytes).trimmed());

    for (const protocol::ReplyEntry& entry : protocol::parse_config_reply(reply)) {
        if (const auto* button = std::get_if<protocol::ButtonEntry>(&entry)) {
            require(button->index >= 0 && button->index < protocol::BUTTON_COUNT);
            require(button->action == button->action.trimmed());
            require(!button->action.contains(u';') && !button->action.contains(u'|'));
        }
    }

    // Round trip: split the decoded text into four actions and a scroll value.
    protocol::ButtonActions actions;
    const QStringList pieces = reply.split(u'\x1f');
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        QString action = pieces.value(i).trimmed();
        action.remove(u';').remove(u'|').remove(u'\n');
        actions[std::size_t(i)] = action.trimmed();
    }
    const int scroll = int(size % 7) - 3;
    const QByteArray line = protocol::set_config_request(actions, scroll);
    require(line.startsWith("SET_CONFIG ") && line.endsWith('\n') && line.count('\n') == 1);
    const QString payload = protocol::decode_reply(line.mid(11));
    const QList<protocol::ReplyEntry> entries = protocol::parse_config_reply(payload);
    require(entries.size() == protocol::BUTTON_COUNT + 1);
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        require(entries[i] == protocol::ReplyEntry(protocol::ButtonEntry{i, actions[std::size_t(i)]}));
    require(entries[protocol::BUTTON_COUNT] == protocol::ReplyEntry(protocol::ScrollEntry{scroll}));
    return 0;
}
