// SPDX-License-Identifier: MIT
#pragma once

// The switcher hands a profile to an open Orvalis window over a local
// socket: one request line, one reply line.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace profile_handover {

// The window's QLocalServer name, per user.
QString server_name();

// "APPLY <profile name>\n"
QByteArray request_line(const QString& profile);
std::optional<QString> parse_request(QByteArrayView line);

enum class Answer { Applied, Waiting, Failed };
struct Reply {
    Answer answer;
    QString reason;
};
// "APPLIED\n" | "WAITING <reason>\n" | "FAILED <reason>\n"
QByteArray reply_line(const Reply& reply);
std::optional<Reply> parse_reply(QByteArrayView line);

} // namespace profile_handover
