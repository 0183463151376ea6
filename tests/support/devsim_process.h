// SPDX-License-Identifier: MIT
#pragma once

// The device simulator, run for a test: it plays a keyboard on a
// pseudo-terminal and reports every line it receives ("RX ...") and sends
// ("TX ...").
//
// On Linux it is a child process of the test. A Windows build of the tests,
// run under Wine, cannot make a pseudo-terminal: there the simulator runs on
// the Linux side, started by a broker that maps it onto a COM port
// (tests/windows/devsim_broker.py), and its report arrives over a socket.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

class DevsimProcess {
public:
    explicit DevsimProcess(const QStringList& arguments = {});
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // False when the simulator did not start or print its port.
    bool started() const { return !port_path_.isEmpty(); }
    // The device end of the pseudo-terminal, or the COM port mapped onto it.
    const QString& port_path() const { return port_path_; }
    // The simulator's process id; 0 where it runs outside the test's system.
    qint64 pid() const;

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
    // How the simulator is reached, one per platform.
    struct Channel;
    void start(const QStringList& arguments);
    // Where the simulator's report arrives: its standard output, or the
    // broker's connection.
    QIODevice& report_stream();
    bool wait_for_end(int timeout_ms);

    QByteArray read_available();
    void wait_for_output(int timeout_ms);

    void pump();

    std::unique_ptr<Channel> channel_;
    QString port_path_;
    QByteArray pending_;
    QStringList report_;
};
