// SPDX-License-Identifier: MIT
#include "support/devsim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

DevsimProcess::DevsimProcess(const QStringList& arguments)
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(QStringLiteral(ORVALIS_DEVSIM_PATH), arguments);
    if (!process_.waitForStarted(5000))
        return;
    QDeadlineTimer deadline(5000);
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(int(deadline.remainingTime())))
            return;
    }
    port_path_ = QString::fromUtf8(process_.readLine()).trimmed();
}

DevsimProcess::~DevsimProcess()
{
    terminate();
}

void DevsimProcess::terminate()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void DevsimProcess::pump()
{
    // What the simulator has written may still sit in the pipe: QProcess
    // reads it only in a wait or from the event loop, and a test that has
    // just had its reply has done neither since.
    while (process_.waitForReadyRead(0)) { }
    pending_ += process_.readAllStandardOutput();
    qsizetype newline;
    while ((newline = pending_.indexOf('\n')) >= 0) {
        report_.append(QString::fromUtf8(pending_.left(newline)));
        pending_.remove(0, newline + 1);
    }
}

QStringList DevsimProcess::report()
{
    pump();
    return report_;
}

static QStringList with_prefix(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            out.append(line.mid(prefix.size()));
        else if (line == prefix.trimmed())
            out.append(QString());
    }
    return out;
}

QStringList DevsimProcess::received()
{
    return with_prefix(report(), QStringLiteral("RX "));
}

QStringList DevsimProcess::sent()
{
    return with_prefix(report(), QStringLiteral("TX "));
}

bool DevsimProcess::wait_for_received(int count, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (received().size() < count) {
        if (deadline.hasExpired())
            return false;
        process_.waitForReadyRead(int(qMin<qint64>(50, deadline.remainingTime())));
        QCoreApplication::processEvents();
    }
    return true;
}

bool DevsimProcess::wait_for_finished(int timeout_ms)
{
    const bool finished = process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
    pump();
    return finished;
}
