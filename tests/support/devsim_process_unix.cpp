// SPDX-License-Identifier: MIT
// The simulator as a child process of the test.
#include "support/devsim_process.h"

#include "support/build_paths.h"

#include <QDeadlineTimer>
#include <QProcess>

// Keeps the simulator in a QProcess owned by the channel and takes the first line of its standard
// output as the port path. Whatever follows that line stays in the process, where the shared
// reading code picks it up through report_stream(). start() creates the channel before any step
// that can fail, so the destructor's terminate() has one to work on even after a failed start.
struct DevsimProcess::Channel {
    QProcess process;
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
    QProcess& process = channel_->process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.start(test_support::built_program("orvalis-devsim"), arguments);
    if (!process.waitForStarted(5000))
        return;
    QDeadlineTimer deadline(5000);
    while (!process.canReadLine()) {
        // The deadline covers the whole line, so output arriving in pieces does not restart the
        // five seconds. Returning here leaves port_path_ empty, which is how started() tells the
        // failure.
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            return;
    }
    port_path_ = QString::fromUtf8(process.readLine()).trimmed();
}

qint64 DevsimProcess::pid() const
{
    return channel_->process.processId();
}

void DevsimProcess::terminate()
{
    QProcess& process = channel_->process;
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QIODevice& DevsimProcess::report_stream()
{
    return channel_->process; // its read channel is standard output
}

bool DevsimProcess::wait_for_end(int timeout_ms)
{
    QProcess& process = channel_->process;
    // waitForFinished() returns false for a process that has already ended, so the state is
    // checked first.
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeout_ms);
}
