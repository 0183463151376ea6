// SPDX-License-Identifier: MIT
#include "keyboard/protocol.h"

#include <limits>

namespace protocol {

QByteArray get_config_request()
{
    return QByteArrayLiteral("GET_CONFIG\n");
}

QString config_payload(const ButtonActions& actions, int scroll_direction)
{
    QString payload;
    // Every button entry ends in ';', the fourth included, so the scroll entry follows without a
    // separator of its own. An empty action is still written, as "Button2|;", and reads back as
    // empty.
    for (int i = 0; i < BUTTON_COUNT; ++i) {
        payload += QStringLiteral("Button%1|").arg(i + 1);
        payload += actions[std::size_t(i)];
        payload += u';';
    }
    payload += QStringLiteral("SCROLL_DIR=%1").arg(scroll_direction);
    return payload;
}

QByteArray set_config_request(const ButtonActions& actions, int scroll_direction)
{
    return "SET_CONFIG " + config_payload(actions, scroll_direction).toUtf8() + '\n';
}

QByteArray set_config_request(const KeyboardConfig& config)
{
    return set_config_request(config.actions, config.scroll_direction);
}

QString action_wire_problem(const QString& action)
{
    if (action.contains(u';'))
        return QStringLiteral("contains ';', which would end its entry early");
    // parse_config_reply() accepts exactly two pieces around '|', so "Button1|a|b", with three,
    // would be dropped whole.
    if (action.contains(u'|'))
        return QStringLiteral("contains '|', which would make its entry unreadable");
    if (action.contains(u'\n'))
        return QStringLiteral("contains a line feed, which would end the line");
    if (action != action.trimmed())
        return QStringLiteral("begins or ends with white space, which is lost when it is read back");
    return QString();
}

std::optional<QString> config_wire_problem(const KeyboardConfig& config)
{
    for (int i = 0; i < BUTTON_COUNT; ++i) {
        const QString problem = action_wire_problem(config.actions[std::size_t(i)]);
        if (!problem.isEmpty())
            return QStringLiteral("Button %1's action %2").arg(QString::number(i + 1), problem);
    }
    return std::nullopt;
}

namespace {

// Length of the valid UTF-8 sequence at `pos`, or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF included).
qsizetype valid_sequence_length(QByteArrayView bytes, qsizetype pos)
{
    // Plain char may be signed, which would make a byte such as 0xC3 negative and break the range
    // tests below.
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(pos);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The lead byte sets the length and, for four leads, a narrower range for the second byte
    // alone. ED A0 80 would encode the surrogate U+D800: after ED the second byte may reach only
    // 9F, so it is refused. C0 and C1 could start only overlong forms and fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data counts as invalid; this test also keeps the loop
    // below within the bytes.
    if (pos + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned char c = at(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi)
            return 0;
    }
    return length;
}

} // namespace

QString decode_reply(QByteArrayView bytes)
{
    QByteArray valid;
    valid.reserve(bytes.size());
    for (qsizetype pos = 0; pos < bytes.size();) {
        const qsizetype length = valid_sequence_length(bytes, pos);
        if (length == 0) {
            // Only one byte is skipped, so that good text right after a broken lead survives: 41
            // C3 42 loses C3 and gives "AB".
            ++pos; // not valid UTF-8: dropped
            continue;
        }
        valid.append(bytes.data() + pos, length);
        pos += length;
    }
    return QString::fromUtf8(valid).trimmed();
}

std::optional<int> parse_decimal(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < trimmed.size() && (trimmed.at(pos) == u'+' || trimmed.at(pos) == u'-')) {
        negative = trimmed.at(pos) == u'-';
        ++pos;
    }
    if (pos == trimmed.size())
        return std::nullopt;
    qint64 value = 0;
    for (; pos < trimmed.size(); ++pos) {
        const QChar c = trimmed.at(pos);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // The limit is one above the largest int because the sign is not applied yet:
        // "-2147483648" must pass here, and "2147483648" is refused by the last range test.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

QList<ReplyEntry> parse_config_reply(const QString& reply)
{
    static const QString scroll_prefix = QStringLiteral("SCROLL_DIR=");
    static const QString button_prefix = QStringLiteral("Button");

    QList<ReplyEntry> entries;
    // Text before "SCROLL_DIR=" or "Button" makes an entry invalid, a leading blank included,
    // since pieces are not trimmed before the prefix tests.
    for (const QString& entry : reply.split(u';')) {
        if (entry.startsWith(scroll_prefix)) {
            // The value runs from the first '=' to the second one, if any.
            const QString value = entry.section(u'=', 1, 1);
            if (const std::optional<int> v = parse_decimal(value))
                entries.append(ScrollEntry{*v});
            continue;
        }
        if (!entry.contains(u'|'))
            continue;
        const QStringList pieces = entry.split(u'|');
        if (pieces.size() != 2 || !pieces[0].startsWith(button_prefix))
            continue;
        // parse_decimal() allows blanks and a sign, so "Button 2|x" and "Button+2|x" both mean
        // button 2, stored at index 1.
        const std::optional<int> n = parse_decimal(pieces[0].mid(button_prefix.size()));
        // This range test is what lets read_config_reply() and apply_reply() use the index on the
        // actions array without checking it again.
        if (!n || *n < 1 || *n > BUTTON_COUNT)
            continue;
        entries.append(ButtonEntry{*n - 1, pieces[1].trimmed()});
    }
    return entries;
}

ConfigReply read_config_reply(const QString& reply)
{
    ConfigReply result;
    result.entries = parse_config_reply(reply);
    // Going in reply order makes a later entry overwrite an earlier one: "Button1|a;Button1|b"
    // leaves "b".
    for (const ReplyEntry& entry : result.entries) {
        if (const auto* button = std::get_if<ButtonEntry>(&entry)) {
            result.config.actions[std::size_t(button->index)] = button->action;
        } else {
            result.config.scroll_direction = std::get<ScrollEntry>(entry).value;
            result.scroll_reported = true;
        }
    }
    return result;
}

KeyboardConfig apply_reply(const KeyboardConfig& shown, const QList<ReplyEntry>& entries)
{
    // Starts from empty actions and takes only the scroll direction from `shown`, because the
    // box's present state decides what the next scroll entry becomes.
    KeyboardConfig result;
    result.scroll_direction = shown.scroll_direction;
    for (const ReplyEntry& entry : entries) {
        if (const auto* button = std::get_if<ButtonEntry>(&entry)) {
            result.actions[std::size_t(button->index)] = button->action;
            continue;
        }
        const int value = std::get<ScrollEntry>(entry).value;
        const bool reversed = value == REVERSED_SCROLL;
        // Each entry is compared with the result so far. Starting from 1, the values 5, -1, 7 give
        // 5 (still unticked), -1 (ticked), then 1 (unticked again), where read_config_reply()
        // would report 7.
        const bool box_changes = (result.scroll_direction == REVERSED_SCROLL) != reversed;
        result.scroll_direction = box_changes ? (reversed ? REVERSED_SCROLL : NORMAL_SCROLL) : value;
    }
    return result;
}

} // namespace protocol
