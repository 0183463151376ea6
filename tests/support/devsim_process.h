// SPDX-License-Identifier: MIT
#pragma once

// The device simulator, run as a child process for a test: it plays a
// keyboard on a pseudo-terminal and reports every line it receives ("RX ...")
// and sends ("TX ...") on its standard output.

#include <QProcess>
#include <QString>
#include <QStringList>

class DevsimProcess {
public:
    explicit DevsimProcess(const QStringList& arguments = {});
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // False when the simulator did not start or print its port.
    bool started() const { return !port_path_.isEmpty(); }
    // The device end of the pseudo-terminal.
    const QString& port_path() const { return port_path_; }
    qint64 pid() const { return process_.processId(); }

    // Lines reported so far, without their "RX " / "TX " prefix, in the
    // simulator's escaped form (non-printable bytes as \xHH).
    QStringList received();
    QStringList sent();
    // Every report line so far.
    QStringList report();

    // Waits until `count` lines have been received.
    bool wait_for_received(int count, int timeout_ms = 5000);
    bool wait_for_finished(int timeout_ms = 5000);
    void terminate();

private:
    void pump();

    QProcess process_;
    QString port_path_;
    QByteArray pending_;
    QStringList report_;
};
