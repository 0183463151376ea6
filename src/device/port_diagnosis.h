#pragma once

// Why a serial port will not open, from what the system shows an ordinary
// user: whether the path exists, which processes have it open or hold a lock
// file for it, the device node's owner, group and mode against the user's
// groups (in the group database and in this session), and the services that
// are known to grab USB serial ports (ModemManager, brltty).
//
// Everything is read under a root folder that stands for "/" (/proc, /sys,
// /dev, /etc/passwd, /etc/group, the lock folders, the udev rules), so tests
// can build a whole system in a temporary folder. What cannot be a file (the
// asking process's identity, stat of a node) comes through SystemView.

#include "device/port_findings.h"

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

private:
    QString root_; // canonical, without a trailing slash; empty for "/"
};

// The path that Qt Serial Port opens for a port name: names that start with
// "/", "./" or "../" as they are (made absolute), anything else under /dev.
QString system_path(const QString& port_name);

// What keeps `port_name` from opening. `open_error` is the text the failed
// open reported (Qt's errorString), or empty when there was none. Never
// empty: when nothing is found, the one finding says so.
QList<port_findings::Finding> diagnose(
    const QString& port_name, const QString& open_error, const SystemView& system = SystemView());

} // namespace port_diagnosis
