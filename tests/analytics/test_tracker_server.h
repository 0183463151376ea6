// SPDX-License-Identifier: MIT
#pragma once

// A small HTTP/1.1 endpoint on 127.0.0.1 for the tracker tests: it reads each
// request up to the blank line, then Content-Length bytes of body, records it
// and answers (or, on purpose, does not).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

class QTcpSocket;

namespace tracker_test {

struct Request {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 received_ms = 0; // on the server's clock

    QByteArray path() const;
    QUrlQuery query() const;
    // The values of every header of that name (case-insensitive), in order.
    QList<QByteArray> header_values(const QByteArray& name) const;
};

class HttpServer : public QObject {
    Q_OBJECT

public:
    enum class Behaviour {
        NoContent,
        Ok,
        ServerError,
        NeverAnswer,
        LateNoContent, // 204 after LATE_ANSWER_MS
    };
    static constexpr int LATE_ANSWER_MS = 400;

    explicit HttpServer(Behaviour behaviour = Behaviour::NoContent, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1 on a free port; false if that fails.
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    // http://127.0.0.1:<port>/mp/collect
    QUrl base_url() const;

    const QList<Request>& requests() const { return requests_; }
    int connection_count() const { return connections_; }
    qint64 now_ms() const { return clock_.elapsed(); }
    // When clients closed their connections, on the server's clock.
    const QList<qint64>& disconnections_ms() const { return disconnections_ms_; }

    // Waits (running the event loop) until `count` requests have come in.
    bool wait_for_requests(int count, int timeout_ms = 5000);

Q_SIGNALS:
    void request_received();

private:
    void accept_connections();
    void read_from(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    Behaviour behaviour_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<Request> requests_;
    int connections_ = 0;
    QElapsedTimer clock_;
    QList<qint64> disconnections_ms_;
};

// An address on 127.0.0.1 where nothing listens: connections are refused.
QUrl refusing_base_url();

} // namespace tracker_test
