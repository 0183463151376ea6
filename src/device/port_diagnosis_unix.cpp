// SPDX-License-Identifier: MIT
// What Linux shows an ordinary user of a port: /proc, lock files, the
// account and group databases, sysfs and the udev rules, all read under the
// view's root; and where it asks the system itself rather than reading a
// file: stat of a node, this process's user and groups, the kernel's access
// check and this process's id.

#include "device/port_diagnosis_unix.h"

#include "device/process_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

using port_findings::Finding;
using port_findings::NodeAccess;
using port_findings::UsbId;

namespace port_diagnosis {
namespace {

// Where programs put lock files for serial ports: Qt Serial Port takes the
// first of these it may write to; other programs use /var/lock (which is
// /run/lock on most systems).
const QStringList LOCK_DIRECTORIES{
    QStringLiteral("/var/lock"),
    QStringLiteral("/etc/locks"),
    QStringLiteral("/var/spool/locks"),
    QStringLiteral("/var/spool/uucp"),
    QStringLiteral("/tmp"),
    QStringLiteral("/var/tmp"),
    QStringLiteral("/var/lock/lockdev"),
    QStringLiteral("/run/lock"),
};

// udev reads its rules from these folders; a file in an earlier one takes the
// place of a file with the same name in a later one.
const QStringList UDEV_RULE_DIRECTORIES{
    QStringLiteral("/etc/udev/rules.d"),
    QStringLiteral("/run/udev/rules.d"),
    QStringLiteral("/usr/local/lib/udev/rules.d"),
    QStringLiteral("/usr/lib/udev/rules.d"),
    QStringLiteral("/lib/udev/rules.d"),
};

QByteArray read_file(const QString& path, qint64 limit = 1 << 20)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

// The records of an account file in the form of /etc/passwd and /etc/group:
// a line each, its fields split at ':', with at least the four fields that
// both forms have.
QList<QStringList> account_records(const QString& path)
{
    QList<QStringList> records;
    for (const QString& line : QString::fromUtf8(read_file(path)).split(u'\n')) {
        QStringList fields = line.split(u':');
        if (fields.size() >= 4)
            records.append(std::move(fields));
    }
    return records;
}

QString basename(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The port's path and, when that is a link, the file it leads to: the
// process table shows open files by their real paths. Empty when the path
// does not exist.
QStringList open_file_paths(const SystemView& system, const QString& path)
{
    const QString local = system.under_root(path);
    if (!QFileInfo::exists(local))
        return {};
    const QString canonical = system.from_root(QFileInfo(local).canonicalFilePath());
    return canonical == path ? QStringList{path} : QStringList{path, canonical};
}

struct ProcessScan {
    process_table::OpenFiles open_files;
    bool modem_manager = false;
    bool brltty = false;
};

class Diagnosis {
public:
    Diagnosis(const SystemView& system, const QString& port_name, const OpenFailure& failure)
        : system_(system)
        , path_(system_path(port_name))
        , failure_(failure)
        , proc_(system.under_root(QStringLiteral("/proc")))
    {
    }

    QList<Finding> run();

private:
    ProcessScan scan_processes(const QStringList& targets) const;
    bool process_runs(qint64 pid) const { return process_table::runs(proc_, pid); }
    QString command_of(qint64 pid) const { return process_table::command_of(proc_, pid); }

    void check_locks(const QString& canonical, const QList<qint64>& holders);
    void check_access(const QString& canonical, const ProcessScan& scan);
    std::optional<UsbId> usb_id_of(const QString& device_name) const;
    std::optional<UsbId> read_usb_id(const QString& directory) const;
    QList<UsbId> usb_devices() const;
    // The brltty rules file (a path of the system) that claims `usb`, if any.
    QString brltty_rules_claiming(const UsbId& usb) const;
    void read_accounts();

    const SystemView& system_;
    const QString path_;
    const OpenFailure failure_;
    const QString proc_; // the process table, under the root
    QList<Finding> findings_;
    bool live_lock_ = false;
    bool access_allowed_ = true;
    // The open failed for want of permission, and the kernel's own check of
    // the node refuses this process as well.
    bool refused_ = false;

    QHash<unsigned, QString> user_names_;
    QHash<QString, unsigned> primary_groups_;
    QHash<unsigned, QString> group_names_;
    QHash<unsigned, QStringList> group_members_;
};

ProcessScan Diagnosis::scan_processes(const QStringList& targets) const
{
    ProcessScan scan;
    const QList<process_table::Process> processes = process_table::processes(proc_);
    for (const process_table::Process& process : processes) {
        if (process.name == QLatin1String("ModemManager"))
            scan.modem_manager = true;
        else if (process.name == QLatin1String("brltty"))
            scan.brltty = true;
    }
    scan.open_files = process_table::holders_of(proc_, processes, targets);
    return scan;
}

void Diagnosis::check_locks(const QString& canonical, const QList<qint64>& holders)
{
    // Qt names its lock file after the path it opened, with '/' as '_';
    // the older convention uses the device's name alone.
    QStringList names;
    for (const QString& path : {path_, canonical}) {
        QString flat = path;
        flat.replace(u'/', u'_');
        names << QStringLiteral("LCK..") + flat << QStringLiteral("LCK..") + basename(path);
    }
    names.removeDuplicates();

    QSet<QString> seen;
    for (const QString& directory : LOCK_DIRECTORIES) {
        const QString local_dir = QFileInfo(system_.under_root(directory)).canonicalFilePath();
        if (local_dir.isEmpty() || seen.contains(local_dir))
            continue;
        seen.insert(local_dir);
        for (const QString& name : names) {
            const QString local = local_dir + u'/' + name;
            if (!QFileInfo::exists(local))
                continue;
            bool ok = false;
            const qint64 pid = QString::fromLatin1(read_file(local, 64)).section(u'\n', 0, 0).trimmed().toLongLong(&ok);
            if (!ok || pid <= 0)
                continue;
            const QString lock_file = system_.from_root(local);
            if (process_runs(pid)) {
                live_lock_ = true;
                if (!holders.contains(pid))
                    findings_ << port_findings::locked_by(path_, lock_file, pid, command_of(pid));
                continue;
            }
            const Identity me = system_.identity();
            const std::optional<NodeStatus> lock_status = system_.status(lock_file);
            const bool needs_root = me.uid != 0 && (!lock_status || lock_status->owner != me.uid);
            findings_ << port_findings::stale_lock(lock_file, pid, needs_root);
        }
    }
}

void Diagnosis::read_accounts()
{
    for (const QStringList& fields : account_records(system_.under_root(QStringLiteral("/etc/passwd")))) {
        bool uid_ok = false;
        bool gid_ok = false;
        const unsigned uid = fields[2].toUInt(&uid_ok);
        const unsigned gid = fields[3].toUInt(&gid_ok);
        if (!uid_ok || !gid_ok)
            continue;
        if (!user_names_.contains(uid))
            user_names_.insert(uid, fields[0]);
        if (!primary_groups_.contains(fields[0]))
            primary_groups_.insert(fields[0], gid);
    }
    for (const QStringList& fields : account_records(system_.under_root(QStringLiteral("/etc/group")))) {
        bool ok = false;
        const unsigned gid = fields[2].toUInt(&ok);
        if (!ok)
            continue;
        if (!group_names_.contains(gid))
            group_names_.insert(gid, fields[0]);
        group_members_[gid] += fields[3].trimmed().split(u',', Qt::SkipEmptyParts);
    }
}

void Diagnosis::check_access(const QString& canonical, const ProcessScan& scan)
{
    const std::optional<NodeStatus> node = system_.status(canonical);
    if (!node)
        return;
    read_accounts();
    const Identity me = system_.identity();
    const NodeAccess access{path_, user_names_.value(node->owner, QString::number(node->owner)),
        group_names_.value(node->group, QString::number(node->group)), node->mode};

    // The kernel's own order: the owner's bits for the owner, the group's
    // for anyone whose session has the group, the others' for the rest.
    const bool session_has_group = me.gid == node->group || me.groups.contains(node->group);
    unsigned needed = 06;
    if (me.uid == node->owner)
        needed = 0600;
    else if (session_has_group)
        needed = 060;
    access_allowed_ = me.uid == 0 || (node->mode & needed) == needed;

    if (!access_allowed_) {
        // The root group is no group to join.
        const bool group_gives_access = node->group != 0 && (node->mode & 060) == 060 && me.uid != node->owner;
        if (!group_gives_access) {
            findings_ << port_findings::owner_only(access);
            return;
        }
        const bool member = primary_groups_.value(me.user_name, ~0u) == node->group
            || group_members_.value(node->group).contains(me.user_name);
        findings_ << (member ? port_findings::group_not_in_session(access)
                             : port_findings::not_in_group(access, me.user_name));
        return;
    }
    if (scan.open_files.holders.isEmpty() && !live_lock_ && refused_)
        findings_ << port_findings::access_refused(access);
}

std::optional<UsbId> Diagnosis::read_usb_id(const QString& directory) const
{
    const QString vendor = QString::fromLatin1(read_file(directory + QStringLiteral("/idVendor"), 16)).trimmed();
    const QString product = QString::fromLatin1(read_file(directory + QStringLiteral("/idProduct"), 16)).trimmed();
    if (vendor.isEmpty() || product.isEmpty())
        return std::nullopt;
    return UsbId{vendor.toLower(), product.toLower()};
}

std::optional<UsbId> Diagnosis::usb_id_of(const QString& device_name) const
{
    // The tty's device is a USB interface (or a port below one); the USB
    // device with its ids is the nearest folder above it that has them.
    const QString sys = QFileInfo(system_.under_root(QStringLiteral("/sys"))).canonicalFilePath();
    QString directory = QFileInfo(system_.under_root(QStringLiteral("/sys/class/tty/%1/device").arg(device_name)))
                            .canonicalFilePath();
    if (sys.isEmpty())
        return std::nullopt;
    while (directory.startsWith(sys + u'/')) {
        if (const std::optional<UsbId> id = read_usb_id(directory))
            return id;
        directory = directory.left(directory.lastIndexOf(u'/'));
    }
    return std::nullopt;
}

QList<UsbId> Diagnosis::usb_devices() const
{
    QList<UsbId> ids;
    const QDir devices(system_.under_root(QStringLiteral("/sys/bus/usb/devices")));
    for (const QString& entry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<UsbId> id = read_usb_id(devices.filePath(entry));
        if (id && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

QString Diagnosis::brltty_rules_claiming(const UsbId& usb) const
{
    static const QRegularExpression product_match(
        QStringLiteral(R"re(ENV\{PRODUCT\}=="([0-9a-fA-F]+/[0-9a-fA-F]+)/\*")re"));
    const QString wanted = port_findings::udev_product_prefix(usb);
    QSet<QString> seen;
    for (const QString& directory : UDEV_RULE_DIRECTORIES) {
        const QDir dir(system_.under_root(directory));
        for (const QString& name : dir.entryList({QStringLiteral("*brltty*.rules")}, QDir::Files | QDir::System)) {
            if (seen.contains(name))
                continue; // overridden by an earlier folder
            seen.insert(name);
            // A file that is a link to /dev/null reads empty: udev's way to
            // turn a packaged file off.
            const QStringList lines = QString::fromUtf8(read_file(dir.filePath(name))).split(u'\n');
            for (const QString& line : lines) {
                if (line.trimmed().startsWith(u'#'))
                    continue;
                auto matches = product_match.globalMatch(line);
                while (matches.hasNext()) {
                    if (matches.next().captured(1).compare(wanted, Qt::CaseInsensitive) == 0)
                        return directory + u'/' + name;
                }
            }
        }
    }
    return {};
}

QList<Finding> Diagnosis::run()
{
    const QString device_name = basename(path_);
    const bool usb_serial_name
        = device_name.startsWith(QLatin1String("ttyUSB")) || device_name.startsWith(QLatin1String("ttyACM"));
    const QString local = system_.under_root(path_);

    if (!QFileInfo::exists(local)) {
        findings_ << port_findings::missing(path_);
        // brltty takes a claimed adapter from the serial driver, and with it
        // the port: look at the USB devices that are there.
        if (usb_serial_name && scan_processes({}).brltty) {
            for (const UsbId& usb : usb_devices()) {
                const QString rules = brltty_rules_claiming(usb);
                if (!rules.isEmpty())
                    findings_ << port_findings::brltty(usb, rules);
            }
        }
        return findings_;
    }

    const QStringList targets = open_file_paths(system_, path_);
    const QString canonical = targets.last();
    refused_ = failure_.error == PortOpenError::Refused && system_.refuses_access(canonical);
    const ProcessScan scan = scan_processes(targets);
    const QList<qint64>& holders = scan.open_files.holders;
    QList<Holder> named;
    for (qint64 pid : holders)
        named.append({pid, command_of(pid)});
    findings_ << held_by_each(path_, named);
    check_locks(canonical, holders);
    check_access(canonical, scan);
    // A process that has the port open makes it busy; it does not deny access.
    const int not_inspected = scan.open_files.not_inspected;
    if (not_inspected > 0 && holders.isEmpty() && !live_lock_ && access_allowed_ && !refused_)
        findings_ << port_findings::not_inspected(path_, not_inspected);

    const QString real_name = basename(canonical);
    const std::optional<UsbId> usb = usb_id_of(real_name);
    if (scan.modem_manager && real_name.startsWith(QLatin1String("ttyACM")))
        findings_ << port_findings::modem_manager(path_, usb.value_or(UsbId{}));
    if (scan.brltty && usb) {
        const QString rules = brltty_rules_claiming(*usb);
        if (!rules.isEmpty())
            findings_ << port_findings::brltty(*usb, rules);
    }
    if (findings_.isEmpty())
        findings_ << port_findings::unexplained(path_, failure_.text);
    return findings_;
}

} // namespace

SystemView::SystemView(const QString& root)
{
    const QString canonical = QFileInfo(root).canonicalFilePath();
    root_ = canonical.isEmpty() ? QDir::cleanPath(root) : canonical;
    if (root_ == QLatin1String("/"))
        root_.clear();
}

QString SystemView::under_root(const QString& path) const
{
    return root_ + path;
}

QString SystemView::from_root(const QString& path) const
{
    if (root_.isEmpty() || !path.startsWith(root_ + u'/'))
        return path;
    return path.mid(root_.size());
}

QString system_path(const QString& port_name)
{
    if (port_name.startsWith(u'/'))
        return QDir::cleanPath(port_name);
    if (port_name.startsWith(QLatin1String("./")) || port_name.startsWith(QLatin1String("../")))
        return QDir::cleanPath(QDir::current().absoluteFilePath(port_name));
    return QStringLiteral("/dev/") + port_name;
}

QList<Finding> diagnose(const QString& port_name, const OpenFailure& failure, const SystemView& system)
{
    return Diagnosis(system, port_name, failure).run();
}

QList<Finding> diagnose(const QString& port_name, const OpenFailure& failure)
{
    return diagnose(port_name, failure, SystemView());
}

QList<Finding> other_users(const QString& port_name, const SystemView& system)
{
    const QString path = system_path(port_name);
    const QString proc = system.under_root(QStringLiteral("/proc"));
    const process_table::OpenFiles open_files
        = process_table::holders_of(proc, process_table::processes(proc), open_file_paths(system, path));
    QList<Finding> findings;
    for (qint64 pid : open_files.holders) {
        if (pid != system.own_pid() && !open_files.line_ends.contains(pid))
            findings << port_findings::shared_with(path, pid, process_table::command_of(proc, pid));
    }
    return findings;
}

QList<Finding> other_users(const QString& port_name)
{
    return other_users(port_name, SystemView());
}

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
