// SPDX-License-Identifier: MIT
#pragma once

// The hand-over of a profile to an open Orvalis window, which holds the
// keyboard's port: the switcher asks, the window applies it only when it has
// nothing unsaved. Over a local socket of the user's own, one request line
// and one reply line, UTF-8, each ended by '\n':
//
//   request: "APPLY <profile name>"
//   reply:   "APPLIED"
//            "WAITING <reason>"   the window has unsaved changes; nothing applied
//            "FAILED <reason>"
//
// Both ends include this file; it needs Qt Core only.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace profile_handover {

// The longest request line taken, its line feed included; a client that
// sends more without one is dropped.
inline constexpr qsizetype MAX_REQUEST_SIZE = 4096;

// Per user: "orvalis-profile-handover-" and the user's name (or, on Unix, the
// uid when there is no name), with anything but letters, digits, '.', '_' and
// '-' replaced by '_'. On Unix a full path in XDG_RUNTIME_DIR when that is
// set, a folder no other user can enter.
QString server_name();

QByteArray request_line(const QString& profile);
// The profile name, or none when the line is malformed (a line feed at its
// end is allowed).
std::optional<QString> parse_request(QByteArrayView line);

enum class Answer { Applied, Waiting, Failed };
struct Reply {
    Answer answer;
    QString reason; // empty for Applied
    bool operator==(const Reply&) const = default;
};
// A reason's line breaks and other control characters become blanks.
QByteArray reply_line(const Reply& reply);
std::optional<Reply> parse_reply(QByteArrayView line);

// On Unix, true when the process at the other end of the connected local
// socket `descriptor` (QLocalSocket::socketDescriptor(), say) runs as this
// process's user: each end checks the other, so that neither hands a profile
// to, or takes one from, another user's program. Elsewhere always true: the
// server's pipe admits only its own user.
bool peer_is_same_user(qintptr descriptor);

// What a server makes of everything a client has sent so far.
struct Reading {
    enum class State { Incomplete, Complete, Malformed } state = State::Incomplete;
    QString profile; // when Complete
};
Reading read_request(QByteArrayView received);

} // namespace profile_handover
