// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One serial port and what the system knows of the device behind it.
struct PortInfo {
    QString name; // what is opened and what status lines name: /dev/ttyACM0, COM7
    QString product; // USB product string; empty when the system knows none
    QString maker; // USB manufacturer string; empty when unknown
    quint16 vendor_id = 0; // with has_usb_ids
    quint16 product_id = 0;
    bool has_usb_ids = false;
    QString serial_number; // empty when the device has none
    QString location; // USB location (bus/port path), for an identity without serial number
};

// A port known by its name alone.
PortInfo bare_port(const QString& name);

// The ports the system lists, in its own order, with what it knows of each;
// each platform has a file of its own for it.
QList<PortInfo> system_ports();

// The serial ports to offer: those the system lists, then the paths named in
// the environment variable ORVALIS_EXTRA_PORTS (separated like PATH), which is
// how virtual, simulated or Bluetooth ports that the system does not list
// reach the program. Those carry nothing but their name. Duplicates are left
// out; the order is kept.
QList<PortInfo> list_ports();

// The names of list_ports(), and of system_ports().
QStringList list_port_names();
QStringList system_port_names();

// Tests replace the system's own listing; nullptr restores it.
using SystemPortSource = QList<PortInfo> (*)();
void set_system_port_source(SystemPortSource source);

// The same, with the extra paths given as the variable's value.
QList<PortInfo> merge_ports(const QList<PortInfo>& system_ports, const QString& extra_ports);
QStringList merge_port_names(const QStringList& system_ports, const QString& extra_ports);
