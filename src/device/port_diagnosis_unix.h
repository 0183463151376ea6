// SPDX-License-Identifier: MIT
#pragma once

// What a Unix system shows an ordinary user about a serial port that will
// not open: whether the path exists, which processes have it open or hold a
// lock file for it, the device node's owner, group and mode against the
// user's groups (in the group database and in this session), and the
// services that are known to grab USB serial ports (ModemManager, brltty).
// And for a port that does open: which other programs have it open as well.
//
// Everything is read under a root folder that stands for "/" (/proc, /sys,
// /dev, /etc/passwd, /etc/group, the lock folders, the udev rules), so tests
// can build a whole system in a temporary folder. What cannot be a file (the
// asking process's identity, stat of a node, the kernel's access check)
// comes through SystemView, whose real half asks the system itself; the
// process table is read through device/process_table.h.

#include "device/port_diagnosis.h"

#include <QList>
#include <QString>

#include <optional>

namespace port_diagnosis {

struct NodeStatus {
    unsigned owner;
    unsigned group;
    unsigned mode; // st_mode
};

// Who is asking: the user and the groups this process (the session) has.
struct Identity {
    unsigned uid;
    unsigned gid;
    QList<unsigned> groups; // supplementary groups
    QString user_name;
};

class SystemView {
public:
    // `root` stands for "/"; the real system by default.
    explicit SystemView(const QString& root = QStringLiteral("/"));
    virtual ~SystemView() = default;

    // A path of the system as a path of this machine, under the root.
    QString under_root(const QString& path) const;
    // A path of this machine under the root as a path of the system.
    QString from_root(const QString& path) const;

    // stat() of a path of the system, following links; nullopt when it fails.
    virtual std::optional<NodeStatus> status(const QString& path) const;
    // This process's user and groups (getuid, getgid, getgroups).
    virtual Identity identity() const;
    // Whether the system refuses this process reading and writing a path of
    // the system: the kernel's own check, which also sees access control
    // lists and security modules that the mode bits do not show.
    virtual bool refuses_access(const QString& path) const;
    // This process's id.
    virtual qint64 own_pid() const;

private:
    QString root_; // canonical, without a trailing slash; empty for "/"
};

// diagnose() and other_users() of port_diagnosis.h, on the system that
// `system` shows.
QList<port_findings::Finding> diagnose(const QString& port_name, const OpenFailure& failure, const SystemView& system);
QList<port_findings::Finding> other_users(const QString& port_name, const SystemView& system);

} // namespace port_diagnosis
