// SPDX-License-Identifier: MIT
#include "app/dotenv.h"

#include <QFile>
#include <QHash>
#include <QtGlobal>

#include <optional>

namespace dotenv {
namespace {

// Reads .env text and puts its variables into the process environment. parse() cuts the text into
// lines, parse_line() separates key from value, and parse_value() removes quotes and comments; a
// std::nullopt from either helper drops that one line and the rest are still read. load_dotenv()
// then merges repeated keys before it touches the environment.
bool is_blank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool is_valid_key(const QString& key)
{
    if (key.isEmpty())
        return false;
    // Digits and dots count only after the first character: A1.b passes, 1A and .A do not. Letters
    // outside ASCII are refused.
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (i > 0 && (digit || c == u'.'))))
            return false;
    }
    return true;
}

// What may follow a closing quote: blanks, optionally a comment.
bool only_comment_after(const QString& line, qsizetype pos)
{
    while (pos < line.size() && is_blank(line.at(pos)))
        ++pos;
    return pos == line.size() || line.at(pos) == u'#';
}

std::optional<QString> parse_value(const QString& raw)
{
    qsizetype pos = 0;
    while (pos < raw.size() && is_blank(raw.at(pos)))
        ++pos;
    // An empty value is a result, not a failure: KEY= gives an entry with an empty string, while
    // std::nullopt would drop the line.
    if (pos == raw.size())
        return QString();

    const QChar first = raw.at(pos);
    if (first == u'\'') {
        // Single quotes know no escapes: a backslash stays as it is, and the next single quote
        // ends the value.
        const qsizetype close = raw.indexOf(u'\'', pos + 1);
        if (close < 0 || !only_comment_after(raw, close + 1))
            return std::nullopt;
        return raw.mid(pos + 1, close - pos - 1);
    }
    if (first == u'"') {
        QString value;
        for (qsizetype i = pos + 1; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            if (c == u'"')
                return only_comment_after(raw, i + 1) ? std::optional<QString>(value) : std::nullopt;
            // The character after a backslash is consumed here, so an escaped quote cannot reach
            // the closing-quote test above.
            if (c == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw.at(++i);
                switch (next.unicode()) {
                case 'n':
                    value += u'\n';
                    break;
                case 't':
                    value += u'\t';
                    break;
                case 'r':
                    value += u'\r';
                    break;
                case '"':
                    value += u'"';
                    break;
                case '\\':
                    value += u'\\';
                    break;
                // An unknown escape keeps its backslash, so "\d" stays two characters.
                default:
                    value += u'\\';
                    value += next;
                    break;
                }
                continue;
            }
            value += c;
        }
        return std::nullopt; // no closing quote
    }

    // Unquoted: a '#' after a blank starts a comment; trailing blanks go.
    QString value = raw.mid(pos);
    // Starts at 1 because the test looks at the character before. With a#b # c, the first '#'
    // follows a letter and stays; the second ends the value, leaving a#b once the trailing blank
    // is gone.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value.at(i) == u'#' && is_blank(value.at(i - 1))) {
            value.truncate(i);
            break;
        }
    }
    qsizetype end = value.size();
    while (end > 0 && is_blank(value.at(end - 1)))
        --end;
    value.truncate(end);
    return value;
}

std::optional<Entry> parse_line(QString line)
{
    // Splitting at line feeds leaves the carriage return of a CRLF ending; kept, it would join an
    // unquoted value or make a quoted one malformed.
    if (line.endsWith(u'\r'))
        line.chop(1);
    qsizetype pos = 0;
    while (pos < line.size() && is_blank(line.at(pos)))
        ++pos;
    if (pos == line.size() || line.at(pos) == u'#')
        return std::nullopt;

    const QString export_prefix = QStringLiteral("export");
    // The word is a prefix only when a blank follows, so exported=1 keeps its whole key.
    if (line.mid(pos).startsWith(export_prefix) && pos + export_prefix.size() < line.size()
        && is_blank(line.at(pos + export_prefix.size()))) {
        pos += export_prefix.size();
        while (pos < line.size() && is_blank(line.at(pos)))
            ++pos;
    }

    // Only the first '=' separates, so A=b=c gives the value b=c.
    const qsizetype eq = line.indexOf(u'=', pos);
    if (eq < 0)
        return std::nullopt;
    QString key = line.mid(pos, eq - pos);
    while (!key.isEmpty() && is_blank(key.back()))
        key.chop(1);
    if (!is_valid_key(key))
        return std::nullopt;

    const std::optional<QString> value = parse_value(line.mid(eq + 1));
    if (!value)
        return std::nullopt;
    return Entry{key, *value};
}

} // namespace

QList<Entry> parse(QByteArrayView content)
{
    QList<Entry> entries;
    const QString text = QString::fromUtf8(content);
    for (const QString& line : text.split(u'\n')) {
        // Environment strings end at the first NUL, so such a name or value could not be stored
        // whole.
        if (line.contains(QChar(0)))
            continue;
        if (std::optional<Entry> entry = parse_line(line))
            entries.append(*entry);
    }
    return entries;
}

bool load_dotenv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A .env file is a handful of lines; anything huge is not one.
    constexpr qint64 max_size = 1 << 20;
    // Of a longer file, only the first 1,048,576 bytes are parsed.
    const QByteArray content = file.read(max_size);

    // Repeats are merged before anything is set, as the check below would otherwise see the file's
    // own first value as already set and keep it. A=1, B=2, A=3 becomes A=3, B=2; the hash holds
    // each key's index in the list.
    QList<Entry> last_wins;
    QHash<QString, qsizetype> position;
    for (const Entry& entry : parse(content)) {
        if (auto it = position.find(entry.first); it != position.end()) {
            last_wins[*it].second = entry.second;
        } else {
            position.insert(entry.first, last_wins.size());
            last_wins.append(entry);
        }
    }
    for (const auto& [key, value] : last_wins) {
        const QByteArray name = key.toUtf8();
        if (!qEnvironmentVariableIsSet(name.constData()))
            qputenv(name.constData(), value.toUtf8());
    }
    return true;
}

} // namespace dotenv
