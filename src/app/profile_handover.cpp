// SPDX-License-Identifier: MIT
#include "app/profile_handover.h"

#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace profile_handover {
namespace {

// Writes and reads the one-line messages of the hand-over, names its socket and checks who is at
// the other end. The asking side sends request_line() and reads the answer with parse_reply(); the
// window passes what it has received to read_request() and answers with reply_line(). Both
// directions are read through line_text(), so broken UTF-8 and control characters are refused
// either way. Nothing is remembered between calls, which is why read_request() needs all the bytes
// from the first one on.
constexpr QByteArrayView APPLY = "APPLY ";
constexpr QByteArrayView APPLIED = "APPLIED";
constexpr QByteArrayView WAITING = "WAITING";
constexpr QByteArrayView FAILED = "FAILED";

QString user_name()
{
#ifdef Q_OS_UNIX
    // The effective user is the one peer_is_same_user() compares too. The entry lies in storage
    // the C library reuses, so the name is copied out at once.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(geteuid());
#else
    const QString name = qEnvironmentVariable("USERNAME");
    return name.isEmpty() ? QStringLiteral("user") : name;
#endif
}

bool has_control_characters(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The line without its final line feed, when it is one whole line of UTF-8
// without control characters.
std::optional<QString> line_text(QByteArrayView line)
{
    // Only one line feed is taken off; a second one stays and is refused as a control character.
    if (line.endsWith('\n'))
        line.chop(1);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens as the result turns into a QString, so hasError() tells something only
    // after this line.
    const QString text = decoder(line);
    if (decoder.hasError() || has_control_characters(text))
        return std::nullopt;
    return text;
}

} // namespace

QString server_name()
{
    QString user = user_name();
    for (QChar& c : user) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'_' || c == u'-';
        // A '/' is replaced too, so the user's name cannot add a folder to the path built below.
        if (!kept)
            c = u'_';
    }
    const QString name = QStringLiteral("orvalis-profile-handover-") + user;
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is ignored; the bare name is then returned, which the Unix server places in
    // the temporary folder.
    if (runtime.startsWith(u'/'))
        return runtime + u'/' + name;
#endif
    return name;
}

QByteArray request_line(const QString& profile)
{
    return APPLY.toByteArray() + profile.toUtf8() + '\n';
}

std::optional<QString> parse_request(QByteArrayView line)
{
    if (line.size() > MAX_REQUEST_SIZE || !line.startsWith(APPLY))
        return std::nullopt;
    const std::optional<QString> profile = line_text(line.sliced(APPLY.size()));
    // "APPLY " with nothing after it names no profile and is refused.
    if (!profile || profile->isEmpty())
        return std::nullopt;
    return profile;
}

QByteArray reply_line(const Reply& reply)
{
    // A line feed left in the reason would end the reply early, and parse_reply() refuses any
    // control character.
    QString reason = reply.reason;
    for (QChar& c : reason) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    switch (reply.answer) {
    case Answer::Applied:
        return APPLIED.toByteArray() + '\n';
    case Answer::Waiting:
        return WAITING.toByteArray() + ' ' + reason.toUtf8() + '\n';
    case Answer::Failed:
        break;
    }
    return FAILED.toByteArray() + ' ' + reason.toUtf8() + '\n';
}

std::optional<Reply> parse_reply(QByteArrayView line)
{
    const std::optional<QString> text = line_text(line);
    if (!text)
        return std::nullopt;
    // APPLIED must be the whole line, while the other two need the blank after the word: "WAITING"
    // alone is no reply, "WAITING " is one with an empty reason.
    if (*text == QLatin1String(APPLIED))
        return Reply{Answer::Applied, QString()};
    const QString waiting = QString::fromLatin1(WAITING) + u' ';
    const QString failed = QString::fromLatin1(FAILED) + u' ';
    if (text->startsWith(waiting))
        return Reply{Answer::Waiting, text->mid(waiting.size())};
    if (text->startsWith(failed))
        return Reply{Answer::Failed, text->mid(failed.size())};
    return std::nullopt;
}

bool peer_is_same_user(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    const int fd = int(descriptor);
#ifdef SO_PEERCRED
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // When the system cannot tell who the peer is, it counts as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
#else
    Q_UNUSED(descriptor);
    return true;
#endif
}

Reading read_request(QByteArrayView received)
{
    const qsizetype end = received.indexOf('\n');
    // 4095 bytes without a line feed may still become a request; at 4096 the line feed could only
    // be byte 4097, past the limit.
    if (end < 0)
        return {received.size() >= MAX_REQUEST_SIZE ? Reading::State::Malformed : Reading::State::Incomplete, {}};
    // One request a connection: anything after its line is garbage.
    if (end + 1 != received.size())
        return {Reading::State::Malformed, {}};
    const std::optional<QString> profile = parse_request(received);
    if (!profile)
        return {Reading::State::Malformed, {}};
    return {Reading::State::Complete, *profile};
}

} // namespace profile_handover
