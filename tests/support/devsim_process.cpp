// SPDX-License-Identifier: MIT
#include "support/devsim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

QByteArray DevsimProcess::read_available()
{
    // What the simulator has written may still sit in the pipe or socket:
    // Qt reads it only in a wait or from the event loop, and a test that has
    // just had its reply has done neither since.
    QIODevice& stream = report_stream();
    while (stream.waitForReadyRead(0)) { }
    return stream.readAll();
}

void DevsimProcess::wait_for_output(int timeout_ms)
{
    report_stream().waitForReadyRead(timeout_ms);
}

void DevsimProcess::pump()
{
    pending_ += read_available();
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
        wait_for_output(int(qMin<qint64>(50, deadline.remainingTime())));
        QCoreApplication::processEvents();
    }
    return true;
}

bool DevsimProcess::wait_for_finished(int timeout_ms)
{
    const bool finished = wait_for_end(timeout_ms);
    pump();
    return finished;
}
