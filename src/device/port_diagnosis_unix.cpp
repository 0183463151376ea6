// SPDX-License-Identifier: MIT
// The diagnosis's view of the real system where it asks the system itself
// rather than reading a file: stat of a node, this process's user and groups,
// the kernel's access check and this process's id.

#include "device/port_diagnosis.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace port_diagnosis {

std::optional<NodeStatus> SystemView::status(const QString& path) const
{
    struct stat st { };
    if (::stat(QFile::encodeName(under_root(path)).constData(), &st) != 0)
        return std::nullopt;
    return NodeStatus{st.st_uid, st.st_gid, st.st_mode};
}

Identity SystemView::identity() const
{
    Identity me{::getuid(), ::getgid(), {}, {}};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i)
            me.groups.append(groups[static_cast<size_t>(i)]);
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(me.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        me.user_name = QString::fromLocal8Bit(found->pw_name);
    else
        me.user_name = qEnvironmentVariable("USER", QString::number(me.uid));
    return me;
}

bool SystemView::refuses_access(const QString& path) const
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(under_root(path)).constData(), R_OK | W_OK, AT_EACCESS) != 0
        && errno == EACCES;
}

qint64 SystemView::own_pid() const
{
    return ::getpid();
}

} // namespace port_diagnosis
