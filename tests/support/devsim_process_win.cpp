// SPDX-License-Identifier: MIT
// The simulator on the Linux side of Wine, reached through the broker whose
// TCP port ORVALIS_DEVSIM_BROKER names (tests/windows/devsim_broker.py): one
// connection per simulator, the arguments as a JSON array on the first line,
// the COM port as the first line of the answer, then the simulator's report.
// The broker ends the simulator when the connection closes, and closes the
// connection when the simulator ends.
#include "support/devsim_process.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

struct DevsimProcess::Channel {
    QTcpSocket socket;
};

DevsimProcess::DevsimProcess(const QStringList& arguments)
{
    start(arguments);
}

DevsimProcess::~DevsimProcess()
{
    terminate();
}

void DevsimProcess::start(const QStringList& arguments)
{
    channel_ = std::make_unique<Channel>();
    QTcpSocket& socket = channel_->socket;
    bool valid = false;
    const quint16 broker = quint16(qEnvironmentVariableIntValue("ORVALIS_DEVSIM_BROKER", &valid));
    if (!valid) {
        qWarning("ORVALIS_DEVSIM_BROKER does not name the simulator broker's port");
        return;
    }
    socket.connectToHost(QStringLiteral("127.0.0.1"), broker);
    if (!socket.waitForConnected(5000))
        return;
    socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    QDeadlineTimer deadline(5000);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return;
    }
    port_path_ = QString::fromUtf8(socket.readLine()).trimmed();
}

qint64 DevsimProcess::pid() const
{
    return 0;
}

void DevsimProcess::terminate()
{
    QTcpSocket& socket = channel_->socket;
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(3000);
    socket.abort();
}

QIODevice& DevsimProcess::report_stream()
{
    return channel_->socket;
}

bool DevsimProcess::wait_for_end(int timeout_ms)
{
    QTcpSocket& socket = channel_->socket;
    QDeadlineTimer deadline(timeout_ms);
    // The broker closes its side when the simulator has ended.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(qMin<qint64>(50, deadline.remainingTime())));
    return socket.state() != QAbstractSocket::ConnectedState;
}
