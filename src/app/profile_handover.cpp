// SPDX-License-Identifier: MIT
// A stand-in with the hand-over's interface.
#include "app/profile_handover.h"

#include <QDir>

namespace profile_handover {

QString server_name()
{
    return QStringLiteral("orvalis-profiles-") + QDir::home().dirName();
}

QByteArray request_line(const QString& profile)
{
    return "APPLY " + profile.toUtf8() + '\n';
}

std::optional<QString> parse_request(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (!line.startsWith("APPLY ") || line.size() == 6)
        return std::nullopt;
    return QString::fromUtf8(line.sliced(6));
}

QByteArray reply_line(const Reply& reply)
{
    switch (reply.answer) {
    case Answer::Applied:
        return "APPLIED\n";
    case Answer::Waiting:
        return "WAITING " + reply.reason.toUtf8() + '\n';
    case Answer::Failed:
        break;
    }
    return "FAILED " + reply.reason.toUtf8() + '\n';
}

std::optional<Reply> parse_reply(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line == "APPLIED")
        return Reply{Answer::Applied, QString()};
    if (line.startsWith("WAITING "))
        return Reply{Answer::Waiting, QString::fromUtf8(line.sliced(8))};
    if (line.startsWith("FAILED "))
        return Reply{Answer::Failed, QString::fromUtf8(line.sliced(7))};
    return std::nullopt;
}

} // namespace profile_handover
