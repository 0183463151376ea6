// SPDX-License-Identifier: MIT
#pragma once

// What the diagnosis of a serial port that will not open found, or of one
// that opens but is not this program's alone, as values: each finding is
// one short sentence and at most one command that fixes it.
// The sentences are built here from facts that src/device reads from the
// system; nothing here looks at the system itself.

#include <QList>
#include <QString>
#include <QStringList>

namespace port_findings {

enum class Kind {
    Missing, // the path does not exist
    HeldByProcess, // a running process has the port open
    LockedByProcess, // a running process holds a lock file for the port
    NotInspected, // processes whose open files could not be looked at
    StaleLock, // a lock file left by a process that no longer runs
    NotInGroup, // the device's group would give access; the user is not in it
    GroupNotInSession, // the user is in that group, but this session started before
    AccessRefused, // the device's mode allows access, yet the open was refused
    OwnerOnly, // no group gives access to the device
    ModemManager, // ModemManager may be probing a USB modem-class port
    Brltty, // brltty's rules claim this USB serial adapter
    Unexplained, // nothing visible explains the failure
    SharedWithProcess, // the port opened, but another running process has it open too
    RefusedByWindows, // Windows refused the port: another program has it, or rights are missing
    KnownPorts, // the serial ports the system knows, to pick from
    AccessOffered, // a udev rule can give the person at the seat this USB device at once
};

struct Finding {
    Kind kind;
    QString sentence;
    QString command; // empty when no one command fixes it
    bool operator==(const Finding&) const = default;
};

// The owner, group and mode of a device node, as the system shows them.
struct NodeAccess {
    QString path;
    QString owner; // user name, or the number when it has none
    QString group; // group name, or the number when it has none
    unsigned mode; // st_mode: file type and permission bits
};

// A USB device's vendor and product ids, as four lower-case hex digits each.
struct UsbId {
    QString vendor;
    QString product;
    bool operator==(const UsbId&) const = default;
    QString text() const { return vendor + u':' + product; }
};

// A command line longer than this is cut to this many characters, the last
// three of them "...", in the sentences that name a process.
constexpr qsizetype MAX_COMMAND_LENGTH = 100;

// "crw-rw----", as ls shows a mode.
QString mode_text(unsigned mode);

Finding missing(const QString& path);
Finding held_by(const QString& path, qint64 pid, const QString& command);
Finding locked_by(const QString& path, const QString& lock_file, qint64 pid, const QString& command);
Finding not_inspected(const QString& path, int process_count);
Finding stale_lock(const QString& lock_file, qint64 pid, bool needs_root);
Finding not_in_group(const NodeAccess& node, const QString& user);
Finding group_not_in_session(const NodeAccess& node);
Finding access_refused(const NodeAccess& node);
Finding owner_only(const NodeAccess& node);
// `usb` is empty when the port's USB device could not be found.
Finding modem_manager(const QString& path, const UsbId& usb);
// `rules_file` is the rules file that claims the adapter.
Finding brltty(const UsbId& usb, const QString& rules_file);
Finding unexplained(const QString& path, const QString& error);
Finding shared_with(const QString& path, qint64 pid, const QString& command);
Finding refused_by_windows(const QString& port);
Finding known_ports(const QStringList& ports);

// A common name for the chip behind a USB id, or empty.
QString usb_chip_name(const UsbId& usb);

// The id as udev's PRODUCT value begins, which rules match on: "1a86/7523",
// "403/6001" (hex without leading zeros).
QString udev_product_prefix(const UsbId& usb);

// The findings as plain text: a heading, then one line per finding with its
// command indented on the line below.
QString render(const QString& port, const QList<Finding>& findings);

// Other programs that have a port open that opened here (shared_with
// findings), as the same kind of text under a heading that warns; empty
// when there are none.
QString render_shared(const QString& port, const QList<Finding>& findings);

} // namespace port_findings
