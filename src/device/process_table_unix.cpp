// SPDX-License-Identifier: MIT
// The process table as Linux shows it under /proc: /proc/PID/comm and
// cmdline for names, /proc/PID/fd for open files (links to them), and
// /proc/PID/fdinfo for which pseudo-terminal a descriptor of /dev/ptmx
// serves.

#include "device/process_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace process_table {
namespace {

// Gives at most `limit` bytes. A file that cannot be opened gives an empty array, just as an empty
// file does, so callers cannot tell the two apart.
QByteArray read_file(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

QString process_dir(const QString& proc, qint64 pid)
{
    return QStringLiteral("%1/%2").arg(proc).arg(pid);
}

// The index N of the pseudo-terminal /dev/pts/N whose master `fd` is, or -1.
int terminal_index(const QByteArray& fdinfo)
{
    for (const QByteArray& line : fdinfo.split('\n')) {
        if (line.startsWith("tty-index:")) {
            bool ok = false;
            // The label is ten characters long, so "tty-index:\t3" leaves "\t3", and trimming
            // gives 3.
            const int index = line.mid(10).trimmed().toInt(&ok);
            return ok ? index : -1;
        }
    }
    return -1;
}

} // namespace

QList<Process> processes(const QString& proc)
{
    QList<Process> list;
    const QDir proc_dir(proc);
    const QStringList entries = proc_dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // /proc also holds folders that are no process, such as "sys"; their names fail the
        // conversion.
        if (!ok || pid <= 0)
            continue;
        // The kernel ends comm with a newline, hence the trim. A process that ends before this
        // read stays in the list with an empty name.
        const QString name
            = QString::fromUtf8(read_file(proc_dir.filePath(entry + QStringLiteral("/comm")), 256)).trimmed();
        list.append({pid, name});
    }
    return list;
}

// Walks the descriptors of each process once and gathers flags, so a process with several matching
// descriptors is listed only once, in the order of `processes`.
OpenFiles holders_of(const QString& proc, const QList<Process>& processes, const QStringList& paths)
{
    OpenFiles found;
    // Without this, processes that refuse access would be counted although nothing was looked for.
    if (paths.isEmpty())
        return found;
    for (const Process& process : processes) {
        const QString dir_path = process_dir(proc, process.pid);
        const QByteArray fd_dir = QFile::encodeName(dir_path + QStringLiteral("/fd"));
        DIR* dir = ::opendir(fd_dir.constData());
        if (!dir) {
            // A process that ended meanwhile is simply gone; anything else
            // (another user's process, above all) could not be looked at.
            if (errno != ENOENT)
                ++found.not_inspected;
            continue;
        }
        bool holds = false;
        bool line_end = false;
        bool unreadable = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const QByteArray link = fd_dir + '/' + entry->d_name;
            char target[4096];
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            if (length < 0) {
                // A descriptor closed since readdir fails with ENOENT, which hides nothing; only a
                // refusal leaves the answer open.
                if (errno == EACCES || errno == EPERM)
                    unreadable = true;
                continue;
            }
            // readlink writes no terminating null, so the length has to be passed along.
            const QString file = QFile::decodeName(QByteArray(target, length));
            if (paths.contains(file)) {
                // The link of a master end names ptmx, not its terminal, so the number comes from
                // fdinfo: with "/dev/pts/3" in `paths`, a tty-index of 3 marks the line's far end.
                holds = true;
            } else if (QFileInfo(file).fileName() == QLatin1String("ptmx")) {
                const QString info = dir_path + QStringLiteral("/fdinfo/") + QString::fromLatin1(entry->d_name);
                const int index = terminal_index(read_file(info, 4096));
                if (index >= 0 && paths.contains(QStringLiteral("/dev/pts/%1").arg(index)))
                    line_end = true;
            }
        }
        ::closedir(dir);
        // Decided after the whole walk, as the descriptors come in no useful order. A process with
        // only the master end enters neither list, and a refused link counts only when no other
        // descriptor matched.
        if (holds) {
            found.holders.append(process.pid);
            if (line_end)
                found.line_ends.append(process.pid);
        } else if (unreadable) {
            ++found.not_inspected;
        }
    }
    return found;
}

bool runs(const QString& proc, qint64 pid)
{
    // An ended process keeps its folder until its parent collects it, and counts as running until
    // then.
    return QFileInfo::exists(process_dir(proc, pid));
}

QString command_of(const QString& proc, qint64 pid)
{
    const QString dir = process_dir(proc, pid);
    QByteArray cmdline = read_file(dir + QStringLiteral("/cmdline"), 4096);
    // Each argument ends in a null byte: "cat\0-n\0" becomes "cat -n " and is then trimmed.
    cmdline.replace('\0', ' ');
    QString command = QString::fromUtf8(cmdline).trimmed();
    // Kernel threads have an empty cmdline, so their short name stands in.
    if (command.isEmpty())
        command = QString::fromUtf8(read_file(dir + QStringLiteral("/comm"), 256)).trimmed();
    if (command.isEmpty())
        return QStringLiteral("unknown command");
    return command;
}

} // namespace process_table
