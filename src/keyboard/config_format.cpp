// SPDX-License-Identifier: MIT
#include "keyboard/config_format.h"

#include "keyboard/protocol.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <variant>

namespace config_format {

namespace {

// The space at the end belongs to the prefix: read_version() takes all that follows it as the
// version, so "# Orvalis configuration 2" gives "2".
const QString header_prefix = QStringLiteral("# Orvalis configuration ");
const QString scroll_prefix = QStringLiteral("SCROLL_DIR=");

// How an entry is shown inside an error: quoted, and cut when it is long.
QString quoted(const QString& text)
{
    constexpr qsizetype MAX_SHOWN = 40;
    // Exactly 40 UTF-16 units are shown whole; with 41, the first 40 appear, followed by three
    // dots inside the quotes.
    if (text.size() <= MAX_SHOWN)
        return u'\'' + text + u'\'';
    return u'\'' + text.left(MAX_SHOWN) + QStringLiteral("...'");
}

// The version that `first_line` names, or what is wrong with it.
std::variant<int, QString> read_version(const QString& first_line)
{
    if (!first_line.startsWith(header_prefix))
        return QStringLiteral("not an Orvalis configuration file: the first line must be '%1' (or %2, in a file "
                              "with button names)")
            .arg(header(PLAIN_VERSION), QString::number(NAMES_VERSION));
    const QString version = first_line.mid(header_prefix.size());
    // Versions are compared as text, so there is one spelling for each: "1" and "2" match, while
    // "01", "1 " and an empty version do not.
    for (int known = PLAIN_VERSION; known <= VERSION; ++known) {
        if (version == QString::number(known))
            return known;
    }
    const QString versions_read = QStringLiteral("versions %1 %2 %3")
                                      .arg(QString::number(PLAIN_VERSION),
                                          VERSION == PLAIN_VERSION + 1 ? QStringLiteral("and") : QStringLiteral("to"),
                                          QString::number(VERSION));
    // Nine digits at most keep toInt() within range (999999999 fits an int). "3" is reported as
    // newer; "01", "abc" or a number of ten digits gets the unknown version message below.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    if (number.match(version).hasMatch() && version.toInt() > VERSION)
        return QStringLiteral("this file is in format version %1, which is newer than this program reads "
                              "(%2); a newer Orvalis wrote it")
            .arg(version, versions_read);
    return QStringLiteral("unknown format version %1; this program reads %2").arg(quoted(version), versions_read);
}

// Reads the lines after the first one into a configuration, or says what is
// wrong and on which line.
class EntryReader {
public:
    explicit EntryReader(int version)
        : version_(version)
    {
    }

    // An error for this line, or an empty text.
    QString take(const QString& line, int line_number)
    {
        // A comment needs its '#' in the first column; an indented one goes on to the entry checks
        // and is refused. White space alone counts as blank.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            return QString();
        if (line.startsWith(scroll_prefix))
            return take_scroll(line.mid(scroll_prefix.size()), line_number);
        // Any run of digits matches, so that Button9 or Button12 is told that there is no such
        // button instead of getting the general message. The action is everything after the first
        // bar: further bars belong to it, and "Button4|" gives an empty one.
        static const QRegularExpression button(QStringLiteral("^Button([0-9]+)\\|"));
        const QRegularExpressionMatch match = button.match(line);
        if (match.hasMatch())
            return take_button(match.captured(1), line.mid(match.capturedEnd()), line_number);
        static const QRegularExpression name(QStringLiteral("^Name([0-9]+)\\|"));
        const QRegularExpressionMatch name_match = name.match(line);
        if (name_match.hasMatch() && version_ >= NAMES_VERSION)
            return take_name(name_match.captured(1), line.mid(name_match.capturedEnd()), line_number);
        // A well-formed name line in a version 1 file gets its own error, since changing the first
        // line is what would make it valid.
        if (name_match.hasMatch())
            return QStringLiteral("a button name (Name%1) needs format version %2, but the first line says "
                                  "version %3")
                .arg(name_match.captured(1), QString::number(NAMES_VERSION), QString::number(version_));
        if (version_ >= NAMES_VERSION)
            return QStringLiteral("expected an entry such as 'Button1|ESC', 'SCROLL_DIR=1' or 'Name1|Mute', not %1")
                .arg(quoted(line));
        return QStringLiteral("expected an entry such as 'Button1|ESC' or 'SCROLL_DIR=1', not %1").arg(quoted(line));
    }

    // What is missing once the file has ended, or an empty text.
    QString missing() const
    {
        // Reports the lowest button without an entry, and the scroll direction only when all
        // buttons are there. Names are optional, so none is asked for.
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
            if (button_lines_[std::size_t(i)] == 0)
                return QStringLiteral("the file ends without an entry for Button%1").arg(i + 1);
        }
        if (scroll_line_ == 0)
            return QStringLiteral("the file ends without a SCROLL_DIR entry");
        return QString();
    }

    const KeyboardConfig& config() const { return config_; }
    const protocol::ButtonNames& names() const { return names_; }

private:
    // The button `number` names, 1 to BUTTON_COUNT, or nothing.
    static std::optional<int> button_number(const QString& number)
    {
        // Only a single digit is parsed, so "01" is refused instead of passing as a second
        // spelling of button 1. This works as long as BUTTON_COUNT is at most 9.
        const std::optional<int> n = number.size() == 1 ? protocol::parse_decimal(number) : std::nullopt;
        if (!n || *n < 1 || *n > protocol::BUTTON_COUNT)
            return std::nullopt;
        return n;
    }

    QString take_scroll(const QString& value, int line_number)
    {
        // A repeated entry is refused even if its value is the same; the stored line number both
        // marks the entry as seen and tells the user where the first one is.
        if (scroll_line_ != 0)
            return QStringLiteral("a second SCROLL_DIR entry (the first is on line %1)").arg(scroll_line_);
        static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
        // The pattern lets through only digits with an optional minus sign, so "+1", " 1" and an
        // empty value never reach parse_decimal(). Its own refusal ends in the same error. The
        // number is kept as it is and not limited to 1 and -1.
        const std::optional<int> direction
            = integer.match(value).hasMatch() ? protocol::parse_decimal(value) : std::nullopt;
        if (!direction)
            return QStringLiteral("SCROLL_DIR needs a whole number (1 for normal, -1 for reversed scrolling), not %1")
                .arg(quoted(value));
        config_.scroll_direction = *direction;
        scroll_line_ = line_number;
        return QString();
    }

    QString take_button(const QString& number, const QString& action, int line_number)
    {
        const std::optional<int> n = button_number(number);
        if (!n)
            return QStringLiteral("there is no Button%1; the keyboard has Button1 to Button%2")
                .arg(number, QString::number(protocol::BUTTON_COUNT));
        const int index = *n - 1;
        if (button_lines_[std::size_t(index)] != 0)
            return QStringLiteral("a second entry for Button%1 (the first is on line %2)")
                .arg(*n)
                .arg(button_lines_[std::size_t(index)]);
        // The problem text is the rest of a sentence that begins with the button, as it is for
        // names below.
        const QString problem = protocol::action_wire_problem(action);
        if (!problem.isEmpty())
            return QStringLiteral("Button %1's action %2").arg(QString::number(*n), problem);
        // Buttons count from 1 in the file and from 0 in the arrays: Button3 is stored at index 2.
        // The line is recorded only once the action has been accepted.
        config_.actions[std::size_t(index)] = action;
        button_lines_[std::size_t(index)] = line_number;
        return QString();
    }

    QString take_name(const QString& number, const QString& name, int line_number)
    {
        const std::optional<int> n = button_number(number);
        if (!n)
            return QStringLiteral("there is no Name%1; the keyboard has Button1 to Button%2")
                .arg(number, QString::number(protocol::BUTTON_COUNT));
        const auto index = std::size_t(*n - 1);
        if (name_lines_[index] != 0)
            return QStringLiteral("a second name for Button%1 (the first is on line %2)")
                .arg(*n)
                .arg(name_lines_[index]);
        const QString problem = name_problem(name);
        if (!problem.isEmpty())
            return QStringLiteral("Button %1's name %2").arg(QString::number(*n), problem);
        names_[index] = name;
        // An empty name is accepted and its line recorded too, so "Name2|" followed by
        // "Name2|Mute" is refused as a second name.
        name_lines_[index] = line_number;
        return QString();
    }

    const int version_;
    KeyboardConfig config_;
    protocol::ButtonNames names_{};
    std::array<int, protocol::BUTTON_COUNT> button_lines_{}; // 0: not seen yet
    std::array<int, protocol::BUTTON_COUNT> name_lines_{};
    int scroll_line_ = 0;
};

} // namespace

// Gives the line without its line feed, as the error messages quote it; write() adds the line
// feed.
QString header(int version)
{
    return header_prefix + QString::number(version);
}

// Returns the first problem found, worded to follow "Button 2's name". The order matters: line
// feeds and carriage returns are control characters too, so they must be tested before the general
// check to get their own messages. An empty name passes every test.
QString name_problem(const QString& name)
{
    // A lone surrogate has no UTF-8 form and would be replaced on writing, so the name would not
    // read back the same. Testing this first also means that toUcs4() below converts valid text
    // only.
    if (!name.isValidUtf16())
        return QStringLiteral("is not valid text");
    for (const char32_t c : name.toUcs4()) {
        if (c == U'\n')
            return QStringLiteral("contains a line feed, which would end the line");
        if (c == U'\r')
            return QStringLiteral("contains a carriage return, which would end the line");
        if (c == U'\u2028' || c == U'\u2029')
            return QStringLiteral("contains a line or paragraph separator, which some editors take for the end "
                                  "of the line");
        // The code is shown in upper-case hexadecimal padded to four digits: a tab is U+0009, an
        // escape U+001B.
        if (QChar::category(c) == QChar::Other_Control)
            return QStringLiteral("contains a control character (U+%1), which a file does not show")
                .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
    }
    if (name != name.trimmed())
        return QStringLiteral("begins or ends with white space, which a file does not show and easily loses");
    // Code points are counted, not UTF-16 units: an emoji stored as a surrogate pair counts as
    // one, where name.size() would say two. 40 pass, 41 do not.
    if (name.toUcs4().size() > MAX_NAME_LENGTH)
        return QStringLiteral("is longer than %1 characters").arg(MAX_NAME_LENGTH);
    return QString();
}

std::optional<QString> names_problem(const protocol::ButtonNames& names)
{
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        // Stops at the lowest-numbered button with a problem, so later ones show up only after
        // that one is corrected.
        const QString problem = name_problem(names[std::size_t(i)]);
        if (!problem.isEmpty())
            return QStringLiteral("Button %1's name %2").arg(QString::number(i + 1), problem);
    }
    return std::nullopt;
}

bool any_name(const protocol::ButtonNames& names)
{
    return std::any_of(names.cbegin(), names.cend(), [](const QString& name) { return !name.isEmpty(); });
}

ReadResult read(const QString& file_name, QByteArrayView bytes)
{
    const auto failure = [&file_name](int line_number, const QString& what) {
        // The arguments are filled in together by one arg() call, so a "%2" within the file name
        // stays as it is.
        return ReadResult{std::nullopt, QStringLiteral("%1:%2: %3").arg(file_name, QString::number(line_number), what)};
    };
    // Beyond its clearer message, this ensures that at least one line follows, so `entries` is set
    // before missing() is called on it.
    if (bytes.isEmpty())
        return failure(1, QStringLiteral("the file is empty; an Orvalis configuration begins with '%1'").arg(header()));

    QList<QByteArrayView> lines;
    // A line feed ends a line and does not begin another: "a\nb\n" and "a\nb" both give two lines.
    // The lines are views into `bytes`, not copies, and one carriage return at most is taken off
    // each.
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

    std::optional<EntryReader> entries;
    for (int i = 0; i < lines.size(); ++i) {
        const int line_number = i + 1;
        // A byte order mark at the very start is skipped by the decoder.
        QStringDecoder decoder(QStringDecoder::Utf8,
            i == 0 ? QStringDecoder::Flag::Stateless
                   : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // Decoding line by line gives an encoding error its line number, and a stateless decoder
        // reports a character cut short at the line's end at once. The conversion happens as the
        // result becomes a QString, so hasError() has to be asked afterwards. A byte order mark on
        // a later line is kept as text, and the entry is then refused.
        const QString line = decoder.decode(lines[i]);
        if (decoder.hasError())
            return failure(line_number, QStringLiteral("not valid UTF-8 text"));
        if (i == 0) {
            const std::variant<int, QString> version = read_version(line);
            if (const auto* problem = std::get_if<QString>(&version))
                return failure(line_number, *problem);
            // The reader can be made only now, because the version decides whether name lines are
            // allowed.
            entries.emplace(std::get<int>(version));
            continue;
        }
        const QString problem = entries->take(line, line_number);
        if (!problem.isEmpty())
            return failure(line_number, problem);
    }
    const QString missing = entries->missing();
    // Something missing has no line of its own, so the error points at the last line of the file.
    if (!missing.isEmpty())
        return failure(int(lines.size()), missing);
    return ReadResult{entries->config(), QString(), entries->names()};
}

WriteResult write(const KeyboardConfig& config)
{
    return write(config, protocol::ButtonNames{});
}

WriteResult write(const KeyboardConfig& config, const protocol::ButtonNames& names)
{
    // Both checks come before any text is made, so a refusal returns no partial text. When an
    // action and a name are both bad, the action is reported.
    if (const std::optional<QString> problem = protocol::config_wire_problem(config))
        return WriteResult{QByteArray(), *problem};
    if (const std::optional<QString> problem = names_problem(names))
        return WriteResult{QByteArray(), *problem};
    const bool named = any_name(names);
    QString text = header(named ? NAMES_VERSION : PLAIN_VERSION) + u'\n';
    // Every button gets its line, even with an empty action, because read() refuses a file that
    // lacks one.
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        text += QStringLiteral("Button%1|").arg(i + 1) + config.actions[std::size_t(i)] + u'\n';
    text += scroll_prefix + QString::number(config.scroll_direction) + u'\n';
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        // Buttons without a name are skipped: with names for buttons 1 and 3 only, the file ends
        // in a Name1 and a Name3 line.
        if (!names[std::size_t(i)].isEmpty())
            text += QStringLiteral("Name%1|").arg(i + 1) + names[std::size_t(i)] + u'\n';
    }
    return WriteResult{text.toUtf8(), QString()};
}

} // namespace config_format
