// SPDX-License-Identifier: MIT
#include "analytics/test_tracker_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace tracker_test {

// Records HTTP requests that arrive on loopback sockets and sends each the canned answer chosen at
// construction. A new connection reaches accept_connections, which ties the socket's readyRead
// signal to read_from; that gathers bytes per socket in pending_, cuts out complete requests,
// appends them to requests_ and calls answer before it emits request_received. All of this is
// driven by the event loop, so a test calls listen first and then keeps the loop turning, for
// instance through wait_for_requests.
QByteArray Request::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QUrlQuery Request::query() const
{
    const qsizetype mark = target.indexOf('?');
    // For "/mp/collect?a=1" the mark is at 11 and "a=1" is parsed; percent-encoding is left for
    // QUrlQuery to interpret.
    return mark < 0 ? QUrlQuery() : QUrlQuery(QString::fromLatin1(target.mid(mark + 1)));
}

QList<QByteArray> Request::header_values(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

HttpServer::HttpServer(Behaviour behaviour, QObject* parent)
    : QObject(parent)
    , behaviour_(behaviour)
{
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::accept_connections);
    clock_.start();
}

// The sockets are children of server_ and would report their disconnection
// after pending_ is gone; they are cut off first.
HttpServer::~HttpServer()
{
    for (QTcpSocket* socket : pending_.keys())
        socket->disconnect(this);
}

bool HttpServer::listen()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

QUrl HttpServer::base_url() const
{
    // Has a usable port only after listen() has succeeded, since serverPort() is 0 before that.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(port()));
}

bool HttpServer::wait_for_requests(int count, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    // The count is tested first, so requests already recorded return at once. qWait runs the event
    // loop in short slices; a plain sleep would keep the sockets from being read.
    while (requests_.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    return requests_.size() >= count;
}

void HttpServer::accept_connections()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        // The destructor finds the sockets to cut off through these keys, so the entry is made
        // before any byte arrives.
        pending_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_from(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            disconnections_ms_.append(clock_.elapsed());
            pending_.remove(socket);
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected raise no further signal, so they are
        // fetched here.
        read_from(socket);
    }
}

void HttpServer::read_from(QTcpSocket* socket)
{
    pending_[socket] += socket->readAll();

    // One keep-alive connection may carry several requests in turn.
    for (;;) {
        QByteArray& buffer = pending_[socket];
        const qsizetype head_end = buffer.indexOf("\r\n\r\n");
        // An incomplete head stays in pending_, and the next readyRead resumes with it.
        if (head_end < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. value() yields an empty array for a missing part, so a short request line does
        // not fail.
        const QList<QByteArray> lines = buffer.left(head_end).split('\n');
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');

        Request request;
        request.method = request_line.value(0);
        request.target = request_line.value(1);
        qsizetype content_length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                content_length = value.toLongLong();
        }
        const qsizetype body_start = head_end + 4;
        // Nothing has been removed yet, so the head is parsed again when more bytes come. With
        // head_end 100 and a length of 20, the request is complete at 124 bytes.
        if (buffer.size() < body_start + content_length)
            return;
        request.body = buffer.mid(body_start, content_length);
        request.received_ms = clock_.elapsed();
        buffer.remove(0, body_start + content_length);

        requests_.append(request);
        answer(socket);
        Q_EMIT request_received();
    }
}

void HttpServer::answer(QTcpSocket* socket)
{
    switch (behaviour_) {
    case Behaviour::NoContent:
        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
        break;
    case Behaviour::Ok:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
        break;
    case Behaviour::ServerError:
        // The length of 5 counts four letters and the line feed.
        socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops\n");
        break;
    case Behaviour::NeverAnswer:
        break;
    case Behaviour::LateNoContent:
        // The socket is the timer's context object: if it is deleted before the delay ends, the
        // lambda does not run.
        QTimer::singleShot(LATE_ANSWER_MS, socket,
            [socket] { socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"); });
        break;
    }
}

QUrl refusing_base_url()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return {};
    // Read before close(), after which serverPort() would return 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(port));
}

} // namespace tracker_test
