// SPDX-License-Identifier: MIT
// The hand-over server through Qt's QLocalServer: a named pipe on Windows.

#include "app/profile_handover_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

namespace {

// A client that has not sent its request by then is dropped.
constexpr int CLIENT_TIMEOUT_MS = 5000;
// How long a connection attempt waits to tell whether another server answers.
constexpr int PROBE_TIMEOUT_MS = 500;

} // namespace

struct ProfileHandoverServer::Private {
    Handler handler;
    QLocalServer* server = nullptr;
    QString error;

    void accept_clients()
    {
        while (QLocalSocket* client = server->nextPendingConnection()) {
            if (!profile_handover::peer_is_same_user(client->socketDescriptor())) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto* timeout = new QTimer(client);
            timeout->setSingleShot(true);
            QObject::connect(timeout, &QTimer::timeout, client, &QLocalSocket::abort);
            timeout->start(CLIENT_TIMEOUT_MS);
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] { read_from(client); });
            if (client->bytesAvailable() > 0)
                read_from(client);
        }
    }

    // The socket keeps what has come; the request is taken once it is whole.
    void read_from(QLocalSocket* client)
    {
        if (client->property("answered").toBool())
            return;
        const profile_handover::Reading reading
            = profile_handover::read_request(client->peek(profile_handover::MAX_REQUEST_SIZE + 1));
        if (reading.state == profile_handover::Reading::State::Incomplete)
            return;
        client->setProperty("answered", true);
        if (reading.state == profile_handover::Reading::State::Complete) {
            client->readAll();
            client->write(profile_handover::reply_line(handler(reading.profile)));
            client->flush();
            client->disconnectFromServer(); // after the reply has gone out
        } else {
            client->abort();
        }
        if (client->state() == QLocalSocket::UnconnectedState)
            client->deleteLater();
    }
};

ProfileHandoverServer::ProfileHandoverServer(Handler handler, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->handler = std::move(handler);
}

ProfileHandoverServer::~ProfileHandoverServer() = default;

bool ProfileHandoverServer::listen(const QString& name)
{
    if (d->server)
        return true;
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(PROBE_TIMEOUT_MS)) {
            d->error = QStringLiteral("another Orvalis window takes the hand-over at %1").arg(name);
            return false;
        }
    }
    // Nobody answers: whatever is left under the name has no server.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        d->error = QStringLiteral("cannot listen at %1: %2").arg(name, server->errorString());
        delete server;
        return false;
    }
    d->server = server;
    connect(server, &QLocalServer::newConnection, this, [this] { d->accept_clients(); });
    d->error.clear();
    return true;
}

bool ProfileHandoverServer::is_listening() const
{
    return d->server != nullptr;
}

QString ProfileHandoverServer::error() const
{
    return d->error;
}
