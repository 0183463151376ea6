// SPDX-License-Identifier: MIT
#include "keyboard/config_format.h"

#include "keyboard/protocol.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

namespace config_format {

namespace {

// Turns configuration text into a KeyboardConfig and back. read() splits the bytes into lines,
// gives the first to version_problem() and the others to a single EntryReader, which notes the
// line of each entry so that it can refuse a second one and, at the end, name one that is missing.
// Checks answer with an error text, empty when all is well, and the first problem ends the
// reading. write() produces the same entries, once the protocol's check has accepted the
// configuration.
const QString header_prefix = QStringLiteral("# Orvalis configuration ");
const QString scroll_prefix = QStringLiteral("SCROLL_DIR=");

// How an entry is shown inside an error: quoted, and cut when it is long.
QString quoted(const QString& text)
{
    constexpr qsizetype MAX_SHOWN = 40;
    if (text.size() <= MAX_SHOWN)
        return u'\'' + text + u'\'';
    return u'\'' + text.left(MAX_SHOWN) + QStringLiteral("...'");
}

// The version must be written exactly as header() writes it. With VERSION at 1, "2" is reported as
// newer, while "01" and "1 " are unknown versions.
QString version_problem(const QString& first_line)
{
    if (!first_line.startsWith(header_prefix))
        return QStringLiteral("not an Orvalis configuration file: the first line must be '%1'").arg(header());
    const QString version = first_line.mid(header_prefix.size());
    if (version == QString::number(VERSION))
        return QString();
    // Nine digits at most always fit an int, so toInt() cannot overflow; a longer number is
    // reported as unknown.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    if (number.match(version).hasMatch() && version.toInt() > VERSION)
        return QStringLiteral("this file is in format version %1, which is newer than this program reads "
                              "(version %2); a newer Orvalis wrote it")
            .arg(version, QString::number(VERSION));
    return QStringLiteral("unknown format version %1; this program reads version %2")
        .arg(quoted(version), QString::number(VERSION));
}

// Reads the lines after the first one into a configuration, or says what is
// wrong and on which line.
class EntryReader {
public:
    // An error for this line, or an empty text.
    QString take(const QString& line, int line_number)
    {
        // Only a '#' in the first column makes a comment; with a space before it, the line is
        // refused as an entry.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            return QString();
        if (line.startsWith(scroll_prefix))
            return take_scroll(line.mid(scroll_prefix.size()), line_number);
        // Any count of digits is accepted here, so that "Button12|" gets take_button()'s error
        // about that button rather than the general one.
        static const QRegularExpression button(QStringLiteral("^Button([0-9]+)\\|"));
        const QRegularExpressionMatch match = button.match(line);
        // Everything after the first bar belongs to the action, spaces and further bars included:
        // "Button3|STR:a|b" passes on "STR:a|b".
        if (match.hasMatch())
            return take_button(match.captured(1), line.mid(match.capturedEnd()), line_number);
        return QStringLiteral("expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not %1").arg(quoted(line));
    }

    // What is missing once the file has ended, or an empty text.
    QString missing() const
    {
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
            if (button_lines_[std::size_t(i)] == 0)
                return QStringLiteral("the file ends without an entry for Button%1").arg(i + 1);
        }
        if (scroll_line_ == 0)
            return QStringLiteral("the file ends without a SCROLL_DIR entry");
        return QString();
    }

    // Complete only once missing() has returned an empty text; until then, entries not yet read
    // hold their defaults.
    const KeyboardConfig& config() const { return config_; }

private:
    QString take_scroll(const QString& value, int line_number)
    {
        if (scroll_line_ != 0)
            return QStringLiteral("a second SCROLL_DIR entry (the first is on line %1)").arg(scroll_line_);
        static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
        // The pattern settles the form before the value is parsed, so "+1" or " 1" is refused
        // whatever parse_decimal() would make of it.
        const std::optional<int> direction
            = integer.match(value).hasMatch() ? protocol::parse_decimal(value) : std::nullopt;
        if (!direction)
            return QStringLiteral("SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not %1")
                .arg(quoted(value));
        // No check for 1 or -1: another whole number is kept too, as KeyboardConfig allows.
        config_.scroll_direction = *direction;
        scroll_line_ = line_number;
        return QString();
    }

    QString take_button(const QString& number, const QString& action, int line_number)
    {
        // A single digit only, so "01" is refused instead of becoming a second spelling of
        // Button1.
        const std::optional<int> n = number.size() == 1 ? protocol::parse_decimal(number) : std::nullopt;
        if (!n || *n < 1 || *n > protocol::BUTTON_COUNT)
            return QStringLiteral("there is no Button%1; the keyboard has Button1 to Button%2")
                .arg(number, QString::number(protocol::BUTTON_COUNT));
        const int index = *n - 1;
        if (button_lines_[std::size_t(index)] != 0)
            return QStringLiteral("a second entry for Button%1 (the first is on line %2)")
                .arg(*n)
                .arg(button_lines_[std::size_t(index)]);
        const QString problem = protocol::action_wire_problem(action);
        if (!problem.isEmpty())
            return QStringLiteral("Button %1's action %2").arg(QString::number(*n), problem);
        config_.actions[std::size_t(index)] = action;
        button_lines_[std::size_t(index)] = line_number;
        return QString();
    }

    KeyboardConfig config_;
    std::array<int, protocol::BUTTON_COUNT> button_lines_{}; // 0: not seen yet
    int scroll_line_ = 0;
};

} // namespace

QString header()
{
    return header_prefix + QString::number(VERSION);
}

ReadResult read(const QString& file_name, QByteArrayView bytes)
{
    const auto failure = [&file_name](int line_number, const QString& what) {
        return ReadResult{std::nullopt, QStringLiteral("%1:%2: %3").arg(file_name, QString::number(line_number), what)};
    };
    if (bytes.isEmpty())
        return failure(1, QStringLiteral("the file is empty; an Orvalis configuration begins with '%1'").arg(header()));

    // Splitting before decoding is sound because in UTF-8 a line feed byte is never part of a
    // longer character. It also lets a decoding error name its line.
    QList<QByteArrayView> lines;
    // A line feed at the very end adds no empty line, and a last line without one is still taken:
    // for "a\nb", `end` becomes 3, `start` becomes 4 and the loop stops.
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }

    EntryReader entries;
    for (int i = 0; i < lines.size(); ++i) {
        const int line_number = i + 1;
        // A byte order mark at the very start is skipped by the decoder.
        QStringDecoder decoder(QStringDecoder::Utf8,
            i == 0 ? QStringDecoder::Flag::Stateless
                   : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString line = decoder.decode(lines[i]);
        // The decoder is stateless, so a character cut off at the end of a line counts as an error
        // too.
        if (decoder.hasError())
            return failure(line_number, QStringLiteral("not valid UTF-8 text"));
        const QString problem = i == 0 ? version_problem(line) : entries.take(line, line_number);
        if (!problem.isEmpty())
            return failure(line_number, problem);
    }
    const QString missing = entries.missing();
    // Reported on the last line read; there is at least one, since empty input was turned away
    // above.
    if (!missing.isEmpty())
        return failure(int(lines.size()), missing);
    return ReadResult{entries.config(), QString()};
}

WriteResult write(const KeyboardConfig& config)
{
    if (const std::optional<QString> problem = protocol::config_wire_problem(config))
        return WriteResult{QByteArray(), *problem};
    QString text = header() + u'\n';
    // The number is filled in before the action is appended, so a "%1" inside an action stays as
    // it is.
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        text += QStringLiteral("Button%1|").arg(i + 1) + config.actions[std::size_t(i)] + u'\n';
    text += scroll_prefix + QString::number(config.scroll_direction) + u'\n';
    return WriteResult{text.toUtf8(), QString()};
}

} // namespace config_format
