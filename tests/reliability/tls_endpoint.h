// SPDX-License-Identifier: MIT
#pragma once

// An HTTPS endpoint on 127.0.0.1 for the fault tests, and a relay that sits
// in front of it and records every byte the client sends, before any
// decryption.
//
// The endpoint is a QTcpServer that turns each accepted connection into a
// QSslSocket on the server side (QSslServer arrives only with Qt 6.5). It
// presents a given certificate, and records what it decrypts: the requests
// of the client, each read up to the blank line and then Content-Length
// bytes of body.

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSsl>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;
class QTcpSocket;

namespace reliability {

class TlsEndpoint : public QTcpServer {
    Q_OBJECT

public:
    enum class Behaviour {
        NoContent, // answers 204
        ServerError, // answers 500
        NeverAnswer, // reads the request and says nothing
        NeverHandshake, // accepts the connection and never starts TLS
    };

    TlsEndpoint(Behaviour behaviour, const QSslCertificate& certificate, const QSslKey& key,
        QSsl::SslProtocol protocol = QSsl::TlsV1_2OrLater, QObject* parent = nullptr);
    ~TlsEndpoint() override;

    bool listen_locally() { return listen(QHostAddress::LocalHost, 0); }

    int connections() const { return connections_; }
    int handshakes_completed() const { return handshakes_; }
    // Errors of connections that never completed their handshake.
    const QList<QAbstractSocket::SocketError>& handshake_errors() const { return handshake_errors_; }
    // Every byte decrypted from any client, in order of arrival.
    const QByteArray& decrypted() const { return decrypted_; }
    const QList<QByteArray>& request_bodies() const { return bodies_; }
    int answers_sent() const { return answers_; }
    // When clients closed their connections, on the endpoint's clock.
    const QList<qint64>& disconnections_ms() const { return disconnections_ms_; }
    qint64 now_ms() const { return clock_.elapsed(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void read_from(QSslSocket* socket);

    const Behaviour behaviour_;
    const QSslCertificate certificate_;
    const QSslKey key_;
    const QSsl::SslProtocol protocol_;
    QList<QTcpSocket*> sockets_;
    QList<QByteArray> pending_;
    int connections_ = 0;
    int handshakes_ = 0;
    QList<QAbstractSocket::SocketError> handshake_errors_;
    int answers_ = 0;
    QByteArray decrypted_;
    QList<QByteArray> bodies_;
    QElapsedTimer clock_;
    QList<qint64> disconnections_ms_;
};

// A TCP relay on 127.0.0.1 in front of `target_port`: what clients send is
// recorded as it is on the wire, one stream per connection, and passed on
// both ways.
class RecordingRelay : public QTcpServer {
    Q_OBJECT

public:
    explicit RecordingRelay(quint16 target_port, QObject* parent = nullptr);
    ~RecordingRelay() override;

    bool listen_locally() { return listen(QHostAddress::LocalHost, 0); }
    const QList<QByteArray>& from_clients() const { return from_clients_; }

private:
    void accept();

    const quint16 target_port_;
    QList<QTcpSocket*> sockets_;
    QList<QByteArray> from_clients_;
};

// The TLS records of a byte stream: content type and length of each.
struct TlsRecord {
    int type = 0; // 20 change of cipher, 21 alert, 22 handshake, 23 application data
    int length = 0;
};
QList<TlsRecord> tls_records(const QByteArray& stream);

} // namespace reliability
