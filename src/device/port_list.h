// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The serial ports to offer: those the system lists, then the paths named in
// the environment variable ORVALIS_EXTRA_PORTS (separated like PATH), which is
// how virtual, simulated or Bluetooth ports that the system does not list
// reach the program. Duplicates are left out; the order is kept.
QStringList list_port_names();

// The ports the system lists, in its own order; each platform has a file of
// its own for it.
QStringList system_port_names();

// Tests replace the system's own listing; nullptr restores it.
using SystemPortSource = QStringList (*)();
void set_system_port_source(SystemPortSource source);

// The same, with the extra paths given as the variable's value.
QStringList merge_port_names(const QStringList& system_ports, const QString& extra_ports);
