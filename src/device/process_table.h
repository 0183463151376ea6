// SPDX-License-Identifier: MIT
#pragma once

// The processes of this system and the files they have open, as far as an
// ordinary user may see them. Each platform has its own file behind this
// header (process_table_unix.cpp reads /proc), and CMake picks the one that
// is built.
//
// `proc` is the folder that stands for the process table ("/proc" on the
// real system), so that tests can build one in a temporary folder. Paths of
// open files are compared as the system shows them.

#include <QList>
#include <QString>
#include <QStringList>

namespace process_table {

struct Process {
    qint64 pid;
    QString name; // the short name the system keeps for it ("ModemManager")
};

// Every process there is.
QList<Process> processes(const QString& proc);

struct OpenFiles {
    // The processes that have one of the files open.
    QList<qint64> holders;
    // Of those, the ones that also hold the far end of the pseudo-terminal
    // that a file is: the program that plays the device on that line.
    QList<qint64> line_ends;
    // Processes whose open files could not be looked at (other users').
    int not_inspected = 0;
};

// Which of `processes` have any of `paths` open.
OpenFiles holders_of(const QString& proc, const QList<Process>& processes, const QStringList& paths);

// Whether `pid` still runs.
bool runs(const QString& proc, qint64 pid);

// The command line of `pid`, its words separated by blanks (as much as one
// page holds); its short name when it has none, and "unknown command" when
// neither can be read.
QString command_of(const QString& proc, qint64 pid);

} // namespace process_table
