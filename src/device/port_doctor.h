#pragma once

// The port check for the command line: each port is opened the way the
// window opens it, and each one that will not open is diagnosed.

#include <QStringList>

class QTextStream;

// Writes, for each of `ports` (every listed port when empty), either that it
// can be opened or the diagnosis of why not. Returns 0 only when every port
// opened, 1 otherwise (and when there is no port at all).
int print_port_doctor(QTextStream& out, const QStringList& ports);
