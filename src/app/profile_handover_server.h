// SPDX-License-Identifier: MIT
#pragma once

// The window's end of the profile hand-over: a local socket server on
// profile_handover::server_name() while it lives. Each client sends one
// request; the handler's reply goes back, and the connection ends. A client
// that sends garbage, or more than a request's size without a line feed, is
// dropped unanswered; on Unix, so is one run by another user.
//
// Only one window owns the name: the server does not listen where another
// one answers, and it removes a socket left behind by a program that has
// gone only after a connection attempt to it failed. On Unix it is a socket
// of the system's own with Qt Core's notifiers, which keeps Qt Network out of
// the window; on Windows it is Qt's QLocalServer.

#include "app/profile_handover.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ProfileHandoverServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<profile_handover::Reply(const QString& profile)>;

    explicit ProfileHandoverServer(Handler handler, QObject* parent = nullptr);
    ~ProfileHandoverServer() override;

    // Starts listening on `name`; false when another server answers there or
    // the socket cannot be made, and error() then says why.
    bool listen(const QString& name);
    bool is_listening() const;
    QString error() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
