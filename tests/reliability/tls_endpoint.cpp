// SPDX-License-Identifier: MIT
#include "tls_endpoint.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace reliability {

// Accepts local TCP connections, runs each as the server side of TLS, and cuts the decrypted bytes
// into requests that it records and answers as the chosen behaviour says. Each socket's signals
// drive the counters, the lists and read_from, so a running event loop is needed. The relay pairs
// each client with a second socket to the target port and copies bytes both ways, keeping the
// client's side. In both classes sockets stay listed until the destructor, so positions in the
// lists never shift. tls_records then splits a raw stream such as the relay's into its records.
TlsEndpoint::TlsEndpoint(Behaviour behaviour, const QSslCertificate& certificate, const QSslKey& key,
    QSsl::SslProtocol protocol, QObject* parent)
    : QTcpServer(parent)
    , behaviour_(behaviour)
    , certificate_(certificate)
    , key_(key)
    , protocol_(protocol)
{
    // Started here so that now_ms() and the disconnection times count from the same zero.
    clock_.start();
}

// The sockets would report their end to a half-destroyed endpoint.
TlsEndpoint::~TlsEndpoint()
{
    // The sockets have no parent, so this list is their only owner. abort() drops the connection
    // at once, without waiting for unsent data.
    for (QTcpSocket* socket : sockets_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

// Overriding this takes the raw descriptor before QTcpServer makes a socket of its own, so
// newConnection is not emitted here.
void TlsEndpoint::incomingConnection(qintptr descriptor)
{
    ++connections_;
    if (behaviour_ == Behaviour::NeverHandshake) {
        // A plain socket that is only read from: the client's hello goes unanswered.
        auto* socket = new QTcpSocket;
        socket->setSocketDescriptor(descriptor);
        sockets_.append(socket);
        // The bytes are drained and dropped. This branch adds nothing to pending_, which does no
        // harm because behaviour_ is const and read_from is never connected in this mode.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { disconnections_ms_.append(clock_.elapsed()); });
        return;
    }

    auto* socket = new QSslSocket;
    // A failed socket is deleted before either list grows, so sockets_ and pending_ keep matching
    // positions. The connection has been counted all the same.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    sockets_.append(socket);
    pending_.append(QByteArray());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate_);
    configuration.setPrivateKey(key_);
    configuration.setProtocol(protocol_);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The configuration and the signal handlers must be in place before startServerEncryption()
    // begins the handshake.
    socket->setSslConfiguration(configuration);

    connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes_; });
    // Any error before the handshake completes ends it; the client's alert
    // about our certificate comes as SslHandshakeFailedError.
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // Once encrypted, an error such as the client closing the connection is not a handshake
        // failure and is left out.
        if (!socket->isEncrypted())
            handshake_errors_.append(error);
    });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { read_from(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this] { disconnections_ms_.append(clock_.elapsed()); });
    socket->startServerEncryption();
}

void TlsEndpoint::read_from(QSslSocket* socket)
{
    const QByteArray incoming = socket->readAll();
    decrypted_ += incoming;
    // One read may bring part of a request or several, so the rest waits in this connection's own
    // buffer.
    QByteArray& buffer = pending_[sockets_.indexOf(socket)];
    buffer += incoming;

    for (;;) {
        const qsizetype head_end = buffer.indexOf("\r\n\r\n");
        if (head_end < 0)
            return;
        qsizetype content_length = 0;
        for (const QByteArray& line : buffer.left(head_end).split('\n')) {
            // The request line normally has no colon and is passed over; trimmed() removes the
            // '\r' that splitting at '\n' leaves. Without a Content-Length the body counts as
            // empty.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                content_length = line.mid(colon + 1).trimmed().toLongLong();
        }
        const qsizetype body_start = head_end + 4;
        // With the blank line at 40 and a Content-Length of 5, the body starts at 44 and 49 bytes
        // must be there; until then the buffer is left untouched for the next read.
        if (buffer.size() < body_start + content_length)
            return;
        bodies_.append(buffer.mid(body_start, content_length));
        buffer.remove(0, body_start + content_length);

        switch (behaviour_) {
        case Behaviour::NoContent:
            socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
            ++answers_;
            break;
        case Behaviour::ServerError:
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops\n");
            ++answers_;
            break;
        case Behaviour::NeverAnswer:
        case Behaviour::NeverHandshake:
            break;
        }
    }
}

RecordingRelay::RecordingRelay(quint16 target_port, QObject* parent)
    : QTcpServer(parent)
    , target_port_(target_port)
{
    connect(this, &QTcpServer::newConnection, this, &RecordingRelay::accept);
}

RecordingRelay::~RecordingRelay()
{
    // The links between the two sockets of a pair stay. Aborting a client may make its upstream,
    // later in the list and still alive, begin to close; deleting the client then removes its
    // connections.
    for (QTcpSocket* socket : sockets_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

void RecordingRelay::accept()
{
    while (QTcpSocket* client = nextPendingConnection()) {
        // Pending sockets are children of the server; without a parent they belong to sockets_
        // alone, like the upstream ones.
        client->setParent(nullptr);
        auto* upstream = new QTcpSocket;
        sockets_.append(client);
        sockets_.append(upstream);
        // The position is captured rather than a reference, because a later connection's append
        // may move the list's elements.
        const qsizetype index = from_clients_.size();
        from_clients_.append(QByteArray());
        // Bytes from the client wait in its socket until the upstream is connected.
        const auto forward_up = [this, client, upstream, index] {
            if (upstream->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray bytes = client->readAll();
            // Bytes are recorded only as they are passed on, so nothing is recorded while the
            // upstream is not connected.
            from_clients_[index] += bytes;
            upstream->write(bytes);
        };
        connect(client, &QTcpSocket::readyRead, this, forward_up);
        connect(upstream, &QTcpSocket::connected, this, forward_up);
        connect(upstream, &QTcpSocket::readyRead, this, [client, upstream] { client->write(upstream->readAll()); });
        // Either end closing closes the other after its pending writes. The call back to the side
        // already closed does nothing.
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        upstream->connectToHost(QHostAddress::LocalHost, target_port_);
    }
}

QList<TlsRecord> tls_records(const QByteArray& stream)
{
    QList<TlsRecord> records;
    qsizetype pos = 0;
    // A header is five bytes: type, two of version, then the length, high byte first. 22, 3, 3, 0,
    // 42 gives type 22 and length 42, and the next header is at 47. Fewer than five bytes left
    // over are ignored; a record cut short is still listed with its declared length.
    while (pos + 5 <= stream.size()) {
        TlsRecord record;
        record.type = uchar(stream[pos]);
        // Without uchar, a byte of 0x80 or more could be sign-extended and spoil the length.
        record.length = (uchar(stream[pos + 3]) << 8) | uchar(stream[pos + 4]);
        records.append(record);
        pos += 5 + record.length;
    }
    return records;
}

} // namespace reliability
