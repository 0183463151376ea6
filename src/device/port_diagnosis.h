// SPDX-License-Identifier: MIT
#pragma once

// Why a serial port will not open, and who else has one open that did open,
// as findings (device/port_findings.h) that read alike on every system. Each
// system has its own file for what it can see, behind this header:
// port_diagnosis_unix.cpp (processes, lock files, the device node against
// the user's groups, services that grab USB serial ports) and
// port_diagnosis_win.cpp (the processes that hold the port's device, the
// ports Windows knows). port_diagnosis.cpp turns what they saw into
// findings where the systems share the rule.

#include "device/port_findings.h"
#include "device/port_opening.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace port_diagnosis {

// A process that has a port open.
struct Holder {
    qint64 pid;
    QString command; // its command line, or the program it runs
    bool operator==(const Holder&) const = default;
};

// The name the findings give a port: on Unix the path that is opened (names
// that start with "/", "./" or "../" as they are, made absolute, anything
// else under /dev); on Windows the port's own name (COM7 for \\.\COM7).
QString system_path(const QString& port_name);

// What keeps `port_name` from opening, after an open that failed as
// `failure` says. Never empty: when nothing is found, the one finding says so.
QList<port_findings::Finding> diagnose(const QString& port_name, const OpenFailure& failure);

// The other programs that have `port_name` open, one warning each: each may
// take part of the keyboard's replies. Neither this process nor the program
// that holds the far end of a pseudo-terminal (a simulator, which is the
// device itself) counts. Empty when the port is this program's alone.
QList<port_findings::Finding> other_users(const QString& port_name);

// Each holder of `port`, named.
QList<port_findings::Finding> held_by_each(const QString& port, const QList<Holder>& holders);

// The findings of a system that shows only which processes hold a port and
// which ports it knows (Windows): the port missing, each holder of a refused
// port, or the refusal alone when none could be seen, or the system's own
// words; then the ports it knows.
QList<port_findings::Finding> holder_and_port_findings(
    const QString& port, const OpenFailure& failure, const QList<Holder>& holders, const QStringList& known_ports);

} // namespace port_diagnosis
