// SPDX-License-Identifier: MIT
// Why a port will not open: a table of whole systems built in temporary
// folders (processes, lock files, accounts, device nodes, sysfs, udev rules)
// that between them give every finding, then the real thing on this machine:
// a pseudo-terminal held by another process, a path that does not exist, and
// a device node that the user nobody may not open, checked by orvalisctl
// doctor run as nobody. And who else has a port open that does open: again
// fixture systems, then a second program that shares the simulator's port.

#include "device/port_diagnosis_unix.h"
#include "device/port_findings.h"
#include "device/port_opening.h"
#include "support/build_paths.h"
#include "support/devsim_process.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using port_diagnosis::Identity;
using port_diagnosis::NodeStatus;
using port_findings::Finding;
using port_findings::Kind;

namespace {

// Runs the port diagnosis against data tables and live processes, and compares what it finds. Each
// table row carries a Setup function: the test builds a fresh FixtureSystem, lets Setup change it,
// then passes it to diagnose() or other_users(). They see it through the SystemView base, as files
// under the temporary root plus overridden answers about ownership, identity and access. Findings
// and rendered text are then checked against the row. The remaining tests pass no view, or start
// orvalisctl, and so meet the machine's own /proc and /dev.
constexpr unsigned DIALOUT = 20;
// The constructor repeats these ids as digits in the text of /etc/passwd and /etc/group. Both
// places must agree, or the group names in the expected sentences no longer match the device
// nodes.
constexpr unsigned UUCP = 14;
constexpr unsigned ALICE = 1000;

// The folder a fixture lives in, made before the view that reads it.
struct FixtureRoot {
    // Base classes are built in the order they are listed, and before members. As a member of
    // FixtureSystem this folder would not exist yet when SystemView receives its path; as the
    // first base it does, and it is also removed last.
    QTemporaryDir dir_;
};

// A system in a temporary folder. Its user is alice (uid 1000), whose
// session has only her own group unless a case says otherwise. Device nodes
// are plain files whose owner, group and mode the fixture reports.
class FixtureSystem : private FixtureRoot, public port_diagnosis::SystemView {
public:
    // The starting state on its own already refuses alice: both ports are 0660 root:dialout and
    // her session lacks dialout. Rows about another cause first call join_dialout_in_session() or
    // switch to root, so that no group finding is mixed in.
    FixtureSystem()
        : SystemView(dir_.path())
        , me_{ALICE, ALICE, {ALICE}, QStringLiteral("alice")}
    {
        // Alice's primary group is 1000, and no group lists any members below. By these files she
        // is outside dialout, which rows change by writing either file again.
        write("/etc/passwd",
            "root:x:0:0:root:/root:/bin/bash\n"
            "alice:x:1000:1000:Alice:/home/alice:/bin/bash\n");
        write("/etc/group",
            "root:x:0:\n"
            "uucp:x:14:\n"
            "dialout:x:20:\n"
            "alice:x:1000:\n");
        mkdir("/run/lock");
        mkdir("/var");
        // One lock file is thereby reachable under two paths. The stale lock row relies on it to
        // show that the same file gives one finding, not two.
        link("/var/lock", "/run/lock");
        // A process whose open files can be listed and include no port. It adds no finding, so the
        // starting state has nothing uninspected.
        add_process(1, "systemd", {"/sbin/init"}, {});
        // A port needs both halves: usb_tty() supplies the sysfs entries with the USB id, device()
        // the node with its owner and mode.
        usb_tty("ttyUSB0", "1-2", "1a86", "7523");
        usb_tty("ttyACM0", "1-3", "2e8a", "000a");
        device("/dev/ttyUSB0", 0, DIALOUT, 0660);
        device("/dev/ttyACM0", 0, DIALOUT, 0660);
    }

    // Answers from nodes_ and not from the file on disk, because a test without root can neither
    // create device nodes nor give files to other owners. A path that was not registered through
    // device() or lock_file() yields nullopt, even if a file is there.
    std::optional<NodeStatus> status(const QString& path) const override
    {
        const auto found = nodes_.constFind(path);
        if (found == nodes_.constEnd())
            return std::nullopt;
        return *found;
    }
    Identity identity() const override { return me_; }
    // One answer for every path: a row that sets the flag refuses the whole system, not a single
    // node.
    bool refuses_access(const QString&) const override { return refuses_access_; }
    // A fixed number in place of the test's real process id, so that a row can put this program
    // itself into the fixture's /proc.
    qint64 own_pid() const override { return OWN_PID; }

    static constexpr qint64 OWN_PID = 31337;
    // Public so that rows can replace the user or extend the session's groups. It stands apart
    // from /etc/passwd and /etc/group, and the rows on old sessions depend on the two disagreeing.
    Identity me_;
    // Whether the kernel's access check fails, as an access control list or
    // a security module makes it fail whatever the mode bits say.
    bool refuses_access_ = false;

    // Maps a path of the pretend system to the host: /etc/group becomes the temporary folder
    // followed by /etc/group. The path must begin with a slash, since the two parts are simply
    // joined.
    QString local(const QString& path) const { return dir_.path() + path; }

    // mkpath creates missing parents and accepts a folder that exists already, so helpers may call
    // this for the same folder again and again.
    void mkdir(const QString& path) { QDir().mkpath(local(path)); }

    void write(const QString& path, const QByteArray& content)
    {
        // Everything before the last slash is the parent: /proc/10/comm needs /proc/10. Creating
        // it here lets rows write files in any order.
        mkdir(path.left(path.lastIndexOf(u'/')));
        QFile file(local(path));
        // Truncate makes a second write replace the first, which is how rows swap /etc/group or
        // /etc/passwd. A failing QVERIFY records the failure and returns from this helper only, so
        // helpers that use it must return void.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A link inside the system, made relative so that it stays inside.
    void link(const QString& path, const QString& target)
    {
        mkdir(path.left(path.lastIndexOf(u'/')));
        // For /var/lock and /run/lock this gives ../run/lock. An absolute target would lead out of
        // the temporary folder to the host's own /run/lock.
        const QString relative = QDir(QFileInfo(local(path)).path()).relativeFilePath(local(target));
        // An existing name is not replaced: the link's path must still be free, otherwise the
        // check fails.
        QVERIFY(QFile::link(relative, local(path)));
    }

    // A link whose text is exactly `target`, as /proc shows open files.
    void raw_link(const QString& path, const QString& target)
    {
        mkdir(path.left(path.lastIndexOf(u'/')));
        // symlink() does not ask whether the target exists, so the text can be a path of the
        // pretend system such as /dev/ttyUSB0, which the host may not have. It must not go through
        // local(), or it would no longer equal the port's name inside the fixture.
        QVERIFY(::symlink(target.toUtf8().constData(), local(path).toUtf8().constData()) == 0);
    }

    void device(const QString& path, unsigned owner, unsigned group, unsigned mode)
    {
        write(path, {});
        // S_IFCHR makes the plain file count as a character device, the leading c in crw-rw----.
        // Inserting replaces an earlier entry, so a row can call device() again for ttyUSB0 to
        // change its group or mode.
        nodes_.insert(path, NodeStatus{owner, group, S_IFCHR | mode});
    }

    void lock_file(const QString& path, const QByteArray& content, unsigned owner = 0)
    {
        write(path, content);
        // The owner's number serves as group too. The owner decides the advice: a stale lock of
        // root, the default, asks for sudo rm, one of alice's for plain rm.
        nodes_.insert(path, NodeStatus{owner, owner, S_IFREG | 0644});
    }

    void add_process(qint64 pid, const QByteArray& comm, const QList<QByteArray>& arguments,
        const QStringList& open_files, int terminal_master = -1)
    {
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        // The kernel ends comm with a newline, so the fixture does as well.
        write(proc + "/comm", comm + '\n');
        QByteArray cmdline;
        // Every argument is closed by a zero byte, as in the real /proc: cat and /dev/ttyACM0
        // become "cat\0/dev/ttyACM0\0". An empty list leaves an empty file, and the expected
        // sentence then falls back on the name in comm.
        for (const QByteArray& argument : arguments)
            cmdline += argument + '\0';
        write(proc + "/cmdline", cmdline);
        mkdir(proc + "/fd");
        raw_link(proc + "/fd/0", "/dev/null");
        // Descriptor 0 is taken by /dev/null, so the listed files are numbered from 3 upwards, and
        // a terminal master gets the number after the last of them.
        int fd = 3;
        for (const QString& file : open_files)
            raw_link(proc + QStringLiteral("/fd/%1").arg(fd++), file);
        // The master side of pseudo-terminal number `terminal_master`, as
        // /proc shows it: /dev/ptmx, with the terminal's index in fdinfo.
        if (terminal_master >= 0) {
            // The link says only /dev/ptmx, which is the same for every pseudo-terminal; the index
            // in fdinfo tells which one it is. Both entries must carry the same descriptor number.
            // With one open file and master 7, these are fd/4 and fdinfo/4 with tty-index 7.
            raw_link(proc + QStringLiteral("/fd/%1").arg(fd), "/dev/ptmx");
            write(proc + QStringLiteral("/fdinfo/%1").arg(fd),
                QStringLiteral("pos:\t0\nflags:\t02100002\nmnt_id:\t23\nino:\t89\ntty-index:\t%1\n")
                    .arg(terminal_master)
                    .toLatin1());
        }
    }

    // Another user's process: its open files cannot be listed.
    void add_hidden_process(qint64 pid, const QByteArray& comm)
    {
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        write(proc + "/comm", comm + '\n');
        // With no command line, comm is the only place where the name of such a process can be
        // read. The ModemManager row depends on that.
        write(proc + "/cmdline", {});
        // Unreadable as a folder: as the kernel refuses another user's.
        write(proc + "/fd", {});
    }

    void usb_tty(const QString& name, const QString& usb_path, const QByteArray& vendor, const QByteArray& product)
    {
        // The id files belong to the USB device, while the tty sits two levels below it, under the
        // interface: 1-2/1-2:1.0/ttyUSB0. Starting from the tty, a reader has to climb to reach
        // idVendor and idProduct.
        const QString device = "/sys/devices/pci0000:00/usb1/" + usb_path;
        write(device + "/idVendor", vendor + '\n');
        write(device + "/idProduct", product + '\n');
        const QString port = device + '/' + usb_path + ":1.0/" + name;
        mkdir(port);
        // Two ways in: the class link leads from a tty name to its adapter, the bus link lists
        // adapters without any tty name. The second still works for an adapter whose port has
        // gone.
        link("/sys/class/tty/" + name + "/device", port);
        link("/sys/bus/usb/devices/" + usb_path, device);
    }

    // Takes away the file only. Links that point to it stay behind, now leading nowhere, and so do
    // the adapter's sysfs entries.
    void remove(const QString& path) { QVERIFY(QFile::remove(local(path))); }

private:
    // Keyed by the path inside the pretend system, not by the host path that local() returns.
    QHash<QString, NodeStatus> nodes_;
};

using Setup = std::function<void(FixtureSystem&)>;

const QByteArray BRLTTY_RULES
    = "# Device: 1A86:7523\n"
      "# Baum [NLS eReader Zoomax (20 cells)]\n"
      "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n"
      "# Device: 10C4:EA60\n"
      "ENV{PRODUCT}==\"10c4/ea60/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"mm,sk\", GOTO=\"brltty_usb_run\"\n";

// Changes only what the session holds, not /etc/group. That is enough to let alice through the
// mode bits of a 0660 dialout node.
void join_dialout_in_session(FixtureSystem& s)
{
    s.me_.groups << DIALOUT;
}

} // namespace

// The declaration lets the data tables hold a function as a column value. It specialises a Qt
// template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(OpenFailure)

class TestPortDiagnosis : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Values are streamed in the order of the columns below, and their types must match exactly,
    // which is why each lambda is wrapped in Setup. kinds and commands run in parallel: entry n of
    // both describes finding n.
    void fixture_systems_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<OpenFailure>("failure");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QList<Kind>>("kinds");
        // One per finding: the command, or "" for none.
        QTest::addColumn<QStringList>("commands");
        // Words the rendered text must hold.
        QTest::addColumn<QStringList>("mentions");

        // The first field is the class of the error, the second the system's words for it. The
        // words reach the user only where a row expects them, as in "Nothing visible explains why
        // ... (Device or resource busy)".
        const OpenFailure busy{PortOpenError::Refused, QStringLiteral("Device or resource busy")};
        const OpenFailure denied{PortOpenError::Refused, QStringLiteral("Permission denied")};
        const OpenFailure missing{PortOpenError::Missing, QStringLiteral("No such file or directory")};
        const OpenFailure none{};

        QTest::newRow("path does not exist")
            << "/dev/ttyUSB9" << missing << Setup([](FixtureSystem&) {}) << QList<Kind>{Kind::Missing}
            << QStringList{""}
            << QStringList{"/dev/ttyUSB9 does not exist: the device is unplugged, or the name is wrong."};
        // The port is given without a folder, yet the sentence must show the full /dev/ttyUSB9. No
        // failed open is needed for the finding.
        QTest::newRow("bare name is under /dev")
            << "ttyUSB9" << none << Setup([](FixtureSystem&) {}) << QList<Kind>{Kind::Missing} << QStringList{""}
            << QStringList{"/dev/ttyUSB9 does not exist"};
        // The link itself still exists, so looking at the name alone is not enough: the check has
        // to follow it. The sentence keeps the path the user typed, not the target.
        QTest::newRow("link to a device that is gone")
            << "/dev/serial/by-id/usb-kb" << missing << Setup([](FixtureSystem& s) {
                   s.link("/dev/serial/by-id/usb-kb", "/dev/ttyUSB0");
                   s.remove("/dev/ttyUSB0");
               })
            << QList<Kind>{Kind::Missing} << QStringList{""} << QStringList{"/dev/serial/by-id/usb-kb does not exist"};

        QTest::newRow("serial terminal has it open")
            << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.add_process(4242, "minicom", {"minicom", "-D", "/dev/ttyUSB0"}, {"/dev/ttyUSB0"});
                   // Its own lock as well: still one finding for one process.
                   s.lock_file("/run/lock/LCK..ttyUSB0", "      4242\n", ALICE);
                   // A bystander with a different terminal open; it must not be named.
                   s.add_process(4300, "bash", {"bash"}, {"/dev/pts/1"});
               })
            << QList<Kind>{Kind::HeldByProcess} << QStringList{""}
            << QStringList{"Process 4242 (minicom -D /dev/ttyUSB0) has /dev/ttyUSB0 open"};
        // /proc shows the real node while the user gave the link, so the two must be resolved
        // before they are compared. The expected text also shows that the command line (SCREEN) is
        // preferred to comm (screen).
        QTest::newRow("held, opened through a link")
            << "/dev/serial/by-id/usb-kb" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.link("/dev/serial/by-id/usb-kb", "/dev/ttyUSB0");
                   s.add_process(77, "screen", {"SCREEN", "/dev/ttyUSB0", "115200"}, {"/dev/ttyUSB0"});
               })
            << QList<Kind>{Kind::HeldByProcess} << QStringList{""}
            << QStringList{"Process 77 (SCREEN /dev/ttyUSB0 115200) has /dev/serial/by-id/usb-kb open"};
        QTest::newRow("two holders, one without a command line")
            << "/dev/ttyACM0" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.add_process(10, "cat", {"cat", "/dev/ttyACM0"}, {"/dev/ttyACM0"});
                   // No arguments and so an empty cmdline: the sentence has to use the name from
                   // comm.
                   s.add_process(11, "zombie", {}, {"/dev/ttyACM0"});
               })
            << QList<Kind>{Kind::HeldByProcess, Kind::HeldByProcess} << QStringList{"", ""}
            << QStringList{"Process 10 (cat /dev/ttyACM0)", "Process 11 (zombie)"};
        QTest::newRow("lock of a running program, Qt's name for it")
            << "/dev/ttyUSB0"
            << OpenFailure{PortOpenError::Refused, QStringLiteral("Permission error while locking the device")}
            << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   // The name is built from the whole path with its slashes turned into
                   // underscores, /dev/ttyUSB0 giving _dev_ttyUSB0, where other rows use the bare
                   // ttyUSB0. The process id is the first line here, without padding; the other
                   // form pads it with spaces to ten characters.
                   s.lock_file("/run/lock/LCK.._dev_ttyUSB0", "5151\ncutecom\nhost\n");
                   // The process has no port open, so the lock file is the only thing that
                   // connects it with ttyUSB0.
                   s.add_process(5151, "cutecom", {"cutecom"}, {});
               })
            << QList<Kind>{Kind::LockedByProcess} << QStringList{""}
            << QStringList{"Process 5151 (cutecom) holds the lock file /run/lock/LCK.._dev_ttyUSB0 for /dev/ttyUSB0"};
        QTest::newRow("stale lock, found once through both lock folders")
            << "/dev/ttyUSB0" << none << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   // Nothing adds a process 7777, so the fixture's /proc has no such folder and
                   // the lock counts as left behind.
                   s.lock_file("/run/lock/LCK..ttyUSB0", "      7777\n");
               })
            << QList<Kind>{Kind::StaleLock} << QStringList{"sudo rm /run/lock/LCK..ttyUSB0"}
            << QStringList{"The lock file /run/lock/LCK..ttyUSB0 was left by process 7777, which no longer runs"};
        QTest::newRow("own stale lock needs no sudo") << "/dev/ttyUSB0" << none << Setup([](FixtureSystem& s) {
            join_dialout_in_session(s);
            s.lock_file("/run/lock/LCK.._dev_ttyUSB0", "7777\norvalis\n", ALICE);
        }) << QList<Kind>{Kind::StaleLock} << QStringList{"rm /run/lock/LCK.._dev_ttyUSB0"}
                                                      << QStringList{};
        // Two hidden processes make one finding that carries their number, not one finding each.
        QTest::newRow("other users' processes cannot be looked at")
            << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.add_hidden_process(600, "gpsd");
                   s.add_hidden_process(601, "agetty");
               })
            << QList<Kind>{Kind::NotInspected} << QStringList{"sudo lsof /dev/ttyUSB0"}
            << QStringList{"2 processes of other users could not be checked for /dev/ttyUSB0"};

        // The group explains the refusal completely, so the hidden gpsd must add nothing. $USER
        // stays in the command as written, for the user's shell to fill in.
        QTest::newRow("not in the group (Debian: dialout)")
            << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) { s.add_hidden_process(600, "gpsd"); })
            << QList<Kind>{Kind::NotInGroup} << QStringList{"sudo usermod -aG dialout $USER"}
            << QStringList{"You (alice) are not in the group dialout, which may open /dev/ttyUSB0 "
                           "(crw-rw---- root dialout)"};
        // Registers the same node again with group 14. The name in the advice has to come from the
        // fixture's /etc/group and cannot be a fixed dialout.
        QTest::newRow("not in the group (Arch: uucp)")
            << "/dev/ttyACM0" << denied << Setup([](FixtureSystem& s) { s.device("/dev/ttyACM0", 0, UUCP, 0660); })
            << QList<Kind>{Kind::NotInGroup} << QStringList{"sudo usermod -aG uucp $USER"}
            << QStringList{"(crw-rw---- root uucp)"};
        QTest::newRow("member, but the session began before")
            << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) {
                   // Alice is now listed, after bob, while the session's groups stay as they were.
                   // That difference separates "log out and in again" from "add yourself".
                   s.write("/etc/group", "root:x:0:\ndialout:x:20:bob,alice\nalice:x:1000:\n");
               })
            << QList<Kind>{Kind::GroupNotInSession} << QStringList{"newgrp dialout"}
            << QStringList{"You are in the group dialout", "log out and in again"};
        // Membership can also come from the group number in /etc/passwd: alice's is 20 here, and
        // the member list of dialout stays empty.
        QTest::newRow("member by primary group, session without it")
            << "/dev/ttyUSB0" << denied
            << Setup([](FixtureSystem& s) { s.write("/etc/passwd", "alice:x:1000:20::/home/alice:/bin/sh\n"); })
            << QList<Kind>{Kind::GroupNotInSession} << QStringList{"newgrp dialout"} << QStringList{};
        // By the mode bits alice may open the node, and only the access check says no. Joining a
        // group would not help, so no command is expected.
        QTest::newRow("session has the group, still refused")
            << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.refuses_access_ = true;
                   // Busy is not refused: hidden processes do not matter here.
                   s.add_hidden_process(600, "gpsd");
               })
            << QList<Kind>{Kind::AccessRefused} << QStringList{""}
            << QStringList{"/dev/ttyUSB0 (crw-rw---- root dialout) allows you to open it, yet the system refused"};
        // Mode bits do not hold root back, so neither group nor owner can be the reason; the
        // refusal by the access check is all that remains.
        QTest::newRow("root, still refused") << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) {
            s.me_ = Identity{0, 0, {0}, QStringLiteral("root")};
            s.device("/dev/ttyUSB0", 0, 0, 0600);
            s.refuses_access_ = true;
        }) << QList<Kind>{Kind::AccessRefused}
                                             << QStringList{""} << QStringList{};
        // The kernel's check decides, not the words of the failure: a
        // refusal that the system does not confirm leaves the processes that
        // could not be looked at as the likely holders, and a busy port whose
        // node the system refuses is refused.
        QTest::newRow("refusal the system does not confirm") << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) {
            join_dialout_in_session(s);
            s.add_hidden_process(600, "gpsd");
        }) << QList<Kind>{Kind::NotInspected} << QStringList{"sudo lsof /dev/ttyUSB0"}
                                                             << QStringList{};
        QTest::newRow("busy, and refused by the system") << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
            join_dialout_in_session(s);
            s.refuses_access_ = true;
            s.add_hidden_process(600, "gpsd");
        }) << QList<Kind>{Kind::AccessRefused} << QStringList{""}
                                                         << QStringList{};
        // The access check refuses here as well, but the error class is Failed and not Refused.
        // The refusal is then not given as the cause, and the system's own words are passed on.
        QTest::newRow("refused by the system, but the open failed otherwise")
            << "/dev/ttyUSB0" << OpenFailure{PortOpenError::Failed, QStringLiteral("Input/output error")}
            << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.refuses_access_ = true;
               })
            << QList<Kind>{Kind::Unexplained} << QStringList{""}
            << QStringList{"Nothing visible explains why /dev/ttyUSB0 will not open (Input/output error)."};
        // The node belongs to dialout, but 0600 gives that group no rights. Advice to join it
        // would be useless, hence OwnerOnly.
        QTest::newRow("no group gives access")
            << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) { s.device("/dev/ttyUSB0", 0, DIALOUT, 0600); })
            << QList<Kind>{Kind::OwnerOnly} << QStringList{""}
            << QStringList{"Only its owner root may open /dev/ttyUSB0 (crw------- root dialout)"};
        // 0660 does give group 0 access, yet the expected advice does not tell the user to join
        // root. It is handled like a node for its owner only.
        QTest::newRow("the root group is no group to join")
            << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) { s.device("/dev/ttyUSB0", 0, 0, 0660); })
            << QList<Kind>{Kind::OwnerOnly} << QStringList{""} << QStringList{"(crw-rw---- root root)"};
        // Neither 501 nor 777 occurs in the fixture's passwd or group file, so both are shown as
        // numbers, and the command takes the number too.
        QTest::newRow("unknown owner and group by number")
            << "/dev/ttyUSB0" << denied << Setup([](FixtureSystem& s) { s.device("/dev/ttyUSB0", 501, 777, 0660); })
            << QList<Kind>{Kind::NotInGroup} << QStringList{"sudo usermod -aG 777 $USER"}
            << QStringList{"(crw-rw---- 501 777)"};

        // One hidden process brings two findings: it could not be inspected, and its name alone
        // marks it as ModemManager. The ids in the suggested rule are those that usb_tty() gave
        // ttyACM0, 2e8a and 000a.
        QTest::newRow("ModemManager and a modem-class port")
            << "/dev/ttyACM0" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.add_hidden_process(812, "ModemManager");
               })
            << QList<Kind>{Kind::NotInspected, Kind::ModemManager}
            << QStringList{"sudo lsof /dev/ttyACM0",
                   "echo 'SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"2e8a\", ATTRS{idProduct}==\"000a\", "
                   "ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee /etc/udev/rules.d/99-orvalis-modemmanager.rules"}
            << QStringList{"ModemManager is running and may probe /dev/ttyACM0 for a few seconds"};
        // ModemManager runs and even has a port open, but a different one. For ttyUSB0 it must be
        // named neither as a holder nor as a possible prober.
        QTest::newRow("ModemManager leaves USB adapters alone")
            << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
                   s.me_ = Identity{0, 0, {0}, QStringLiteral("root")};
                   s.add_process(812, "ModemManager", {"/usr/sbin/ModemManager"}, {"/dev/ttyACM0"});
               })
            << QList<Kind>{Kind::Unexplained} << QStringList{""}
            << QStringList{"Nothing visible explains why /dev/ttyUSB0 will not open (Device or resource busy)."};

        // It takes three things together: brltty running, an adapter with that id, and an active
        // rule for it. The package's file is not edited; a changed copy goes to /etc/udev/rules.d
        // under the same name, which udev prefers to the one in /usr/lib. Only the 1a86 line gets
        // the "# " in front.
        QTest::newRow("brltty claims the CH340")
            << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
                   s.me_ = Identity{0, 0, {0}, QStringLiteral("root")};
                   s.add_process(900, "brltty", {"/sbin/brltty"}, {});
                   s.write("/usr/lib/udev/rules.d/85-brltty.rules", BRLTTY_RULES);
               })
            << QList<Kind>{Kind::Brltty}
            << QStringList{"sed '/\"1a86\\/7523\\/\\*\"/s/^/# /' /usr/lib/udev/rules.d/85-brltty.rules | sudo tee "
                           "/etc/udev/rules.d/85-brltty.rules >/dev/null"}
            << QStringList{"rules in /usr/lib/udev/rules.d/85-brltty.rules claim USB id 1a86:7523 (CH340/CH341)",
                   "keep brltty"};
        // With the port gone there is no tty to start from, so the connected USB adapters are
        // compared with the rules instead. Both claimed ids give a finding; 2e8a:000a has no rule
        // and gives none. The rules file is already in /etc here, so the command edits it in place
        // with sed -i.
        QTest::newRow("brltty took the adapter away: the port is gone")
            << "/dev/ttyUSB0" << missing << Setup([](FixtureSystem& s) {
                   s.add_process(900, "brltty", {"/sbin/brltty"}, {});
                   s.remove("/dev/ttyUSB0");
                   s.usb_tty("ttyUSB1", "1-4", "10c4", "ea60");
                   s.write("/etc/udev/rules.d/90-brltty-device.rules", BRLTTY_RULES);
               })
            << QList<Kind>{Kind::Missing, Kind::Brltty, Kind::Brltty}
            << QStringList{"", "sudo sed -i '/\"1a86\\/7523\\/\\*\"/s/^/# /' /etc/udev/rules.d/90-brltty-device.rules",
                   "sudo sed -i '/\"10c4\\/ea60\\/\\*\"/s/^/# /' /etc/udev/rules.d/90-brltty-device.rules"}
            << QStringList{"1a86:7523 (CH340/CH341)", "10c4:ea60 (CP210x)"};
        // The text of the rule is still in the file, but the leading # turns it off. A plain
        // search for the id would wrongly report it.
        QTest::newRow("brltty rule for the adapter commented out")
            << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.add_process(900, "brltty", {"/sbin/brltty"}, {});
                   s.write("/usr/lib/udev/rules.d/90-brltty-device.rules",
                       "# ENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"brltty_usb_run\"\n");
               })
            << QList<Kind>{Kind::Unexplained} << QStringList{""} << QStringList{};
        QTest::newRow("brltty rules masked in /etc") << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
            join_dialout_in_session(s);
            s.add_process(900, "brltty", {"/sbin/brltty"}, {});
            s.write("/usr/lib/udev/rules.d/85-brltty.rules", BRLTTY_RULES);
            // udev treats a file in /etc that links to /dev/null as switching off the file of the
            // same name in /usr/lib. raw_link() is needed because link() would rewrite the target
            // to a path inside the fixture.
            s.raw_link("/etc/udev/rules.d/85-brltty.rules", "/dev/null");
        }) << QList<Kind>{Kind::Unexplained} << QStringList{""}
                                                     << QStringList{};
        // The counterpart of the rows above: matching rules without a brltty process are not a
        // cause.
        QTest::newRow("brltty rules, but brltty is not running")
            << "/dev/ttyUSB0" << busy << Setup([](FixtureSystem& s) {
                   join_dialout_in_session(s);
                   s.write("/usr/lib/udev/rules.d/85-brltty.rules", BRLTTY_RULES);
               })
            << QList<Kind>{Kind::Unexplained} << QStringList{""} << QStringList{};
    }

    void fixture_systems()
    {
        QFETCH(QString, port);
        QFETCH(OpenFailure, failure);
        QFETCH(Setup, setup);
        QFETCH(QList<Kind>, kinds);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, mentions);

        // A new folder for each row, so nothing one setup changes can reach the next.
        FixtureSystem system;
        setup(system);
        const QList<Finding> findings = port_diagnosis::diagnose(port, failure, system);
        const QString text = port_findings::render(port, findings);

        QList<Kind> found_kinds;
        QStringList found_commands;
        for (const Finding& finding : findings) {
            found_kinds << finding.kind;
            found_commands << finding.command;
        }
        // Kinds are compared first, with the rendered text as the message, since that shows at
        // once which findings came out instead. Order counts here and in the comparison of
        // commands.
        QVERIFY2(found_kinds == kinds, qPrintable(text));
        QCOMPARE(found_commands, commands);
        for (const QString& mention : mentions)
            QVERIFY2(text.contains(mention), qPrintable(QStringLiteral("%1\nnot in:\n%2").arg(mention, text)));
        // No advice ever removes or stops a service that someone may need.
        for (const char* never : {"apt ", "apt-get", "purge", "systemctl", "kill", "chmod"})
            QVERIFY2(!text.contains(QLatin1String(never)), qPrintable(text));
    }

    // A port that opens: every other process that has it open is named, with
    // its command line, as a warning.
    void other_users_data()
    {
        // The sentences are beginnings, in the order of the findings; other_users() in this class
        // compares them with startsWith. A row may stop before the advice that follows.
        QTest::addColumn<QString>("port");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("sentences");

        // The fixture's own process has the port open and must be left out, recognised by OWN_PID
        // and not by its name.
        QTest::newRow("the port is ours alone") << "/dev/ttyACM0" << Setup([](FixtureSystem& s) {
            s.add_process(FixtureSystem::OWN_PID, "orvalis", {"orvalis"}, {"/dev/ttyACM0"});
            s.add_process(4300, "bash", {"bash"}, {"/dev/pts/1"});
        }) << QStringList{};
        QTest::newRow("a serial monitor left open")
            << "/dev/ttyACM0" << Setup([](FixtureSystem& s) {
                   s.add_process(FixtureSystem::OWN_PID, "orvalis", {"orvalis"}, {"/dev/ttyACM0"});
                   s.add_process(
                       4242, "python3", {"python3", "-m", "serial.tools.miniterm", "/dev/ttyACM0"}, {"/dev/ttyACM0"});
               })
            << QStringList{"Process 4242 (python3 -m serial.tools.miniterm /dev/ttyACM0) has /dev/ttyACM0 open as "
                           "well and may take part of the keyboard's replies; close that program, then connect "
                           "again."};
        // The port is given as a link while both processes show the real node. Findings are
        // matched by position, so process 10 has to come before 11.
        QTest::newRow("two others, one through a link")
            << "/dev/serial/by-id/usb-kb" << Setup([](FixtureSystem& s) {
                   s.link("/dev/serial/by-id/usb-kb", "/dev/ttyACM0");
                   s.add_process(10, "cat", {"cat", "/dev/ttyACM0"}, {"/dev/ttyACM0"});
                   s.add_process(11, "sh", {"sh", "-c", "exec 3<>/dev/ttyACM0"}, {"/dev/ttyACM0"});
               })
            << QStringList{"Process 10 (cat /dev/ttyACM0) has /dev/serial/by-id/usb-kb open as well",
                   "Process 11 (sh -c exec 3<>/dev/ttyACM0) has /dev/serial/by-id/usb-kb open as well"};
        // A simulator holds both ends of its pseudo-terminal: it is the
        // device, not a second reader. Only the master of this very
        // terminal makes a process the far end.
        QTest::newRow("the far end of a pseudo-terminal") << "/dev/pts/7" << Setup([](FixtureSystem& s) {
            s.device("/dev/pts/7", 0, 5, 0620);
            s.add_process(700, "orvalis-devsim", {"orvalis-devsim"}, {"/dev/pts/7"}, 7);
            // This process also holds a master, but the one of terminal 3. It remains a second
            // reader of terminal 7 and is named, unlike process 700, whose master has index 7.
            s.add_process(701, "screen", {"screen", "/dev/pts/7"}, {"/dev/pts/7"}, 3);
        }) << QStringList{"Process 701 (screen /dev/pts/7) has /dev/pts/7 open as well"};
        // The command line is cut to 100 characters: "python3 " takes 8, then 89 of the 120 x,
        // then the three dots.
        QTest::newRow("a long command line is cut")
            << "/dev/ttyACM0" << Setup([](FixtureSystem& s) {
                   s.add_process(4242, "python3", {"python3", QByteArray(120, 'x'), "/dev/ttyACM0"}, {"/dev/ttyACM0"});
               })
            << QStringList{
                   QStringLiteral("Process 4242 (python3 %1...) has /dev/ttyACM0 open as well").arg(QString(89, u'x'))};
        QTest::newRow("a port that has gone") << "/dev/ttyUSB9" << Setup([](FixtureSystem&) {}) << QStringList{};
    }

    void other_users()
    {
        QFETCH(QString, port);
        QFETCH(Setup, setup);
        QFETCH(QStringList, sentences);

        FixtureSystem system;
        setup(system);
        const QList<Finding> findings = port_diagnosis::other_users(port, system);
        const QString text = port_findings::render_shared(port, findings);
        // Must come before the loop: a different count ends the test here, so sentences[i] stays
        // within its list.
        QCOMPARE(findings.size(), sentences.size());
        for (qsizetype i = 0; i < findings.size(); ++i) {
            QCOMPARE(findings[i].kind, Kind::SharedWithProcess);
            QVERIFY2(findings[i].sentence.startsWith(sentences[i]), qPrintable(text));
            // The advice is to close a program by hand, so a shared port offers no command to run.
            QVERIFY(findings[i].command.isEmpty());
        }
        // No findings must render to nothing at all, not to a heading without entries.
        QCOMPARE(text.isEmpty(), findings.isEmpty());
        if (findings.size() == 1)
            QVERIFY2(text.startsWith(QStringLiteral("Warning: another program has %1 open too:\n- ").arg(port)),
                qPrintable(text));
        if (findings.size() == 2)
            QVERIFY2(text.startsWith(QStringLiteral("Warning: 2 other programs have %1 open too:\n- ").arg(port)),
                qPrintable(text));
    }

    // The real thing: the simulator's port, opened here as Orvalis opens it
    // and, before that, by a second program without exclusive use (Orvalis's
    // exclusive use keeps later opens out unless they are root's). The
    // second program is named; neither this process nor the simulator is.
    void port_shared_with_a_second_program()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        ConnectionResult opened = open_device_port(sim.port_path());
        QVERIFY(opened.success());
        QVERIFY(port_diagnosis::other_users(sim.port_path()).isEmpty());
        // Our exclusive use has to end before the second program starts, or its open would be
        // turned away.
        opened.port.reset();

        QProcess holder;
        holder.start(test_support::built_program("port_holder"), {QStringLiteral("--shared"), sim.port_path()});
        // The output "held" tells that the holder has the port open. Opening ours earlier could
        // lock the holder out.
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
        opened = open_device_port(sim.port_path());
        QVERIFY(opened.success());
        // Findings and process id are collected while the holder runs: its /proc entry vanishes
        // when it exits, and processId() then returns 0.
        const QList<Finding> findings = port_diagnosis::other_users(sim.port_path());
        const qint64 holder_pid = holder.processId();
        opened.port.reset();
        // The holder is expected to leave once its input closes. It is ended before the final
        // comparison, so a mismatch does not leave it running.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        // The holder is named by its whole command line, which is as long as
        // the build folder's path makes it.
        const QString command
            = QStringList{test_support::built_program("port_holder"), QStringLiteral("--shared"), sim.port_path()}.join(
                u' ');
        QCOMPARE(findings, QList<Finding>{port_findings::shared_with(sim.port_path(), holder_pid, command)});
    }

    // The simulator keeps the device end of its pseudo-terminal open; the
    // diagnosis names it, by the pty's own path and through a link to it.
    void pseudo_terminal_held_by_the_simulator()
    {
        // Declared before the simulator so that the folder for the link exists when it starts and
        // is removed only after the simulator object is gone.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("kb"));
        DevsimProcess sim({"--baud", "0", "--link", link});
        QVERIFY(sim.started());
        for (const QString& port : {sim.port_path(), link}) {
            const QList<Finding> findings = port_diagnosis::diagnose(
                port, OpenFailure{PortOpenError::Refused, QStringLiteral("Device or resource busy")});
            const QString text = port_findings::render(port, findings);
            // The emptiness check guards findings[0]. Only the first finding is pinned down, since
            // the rest depends on what else the machine runs.
            QVERIFY2(!findings.isEmpty() && findings[0].kind == Kind::HeldByProcess, qPrintable(text));
            QVERIFY2(findings[0].sentence.startsWith(QStringLiteral("Process %1 (").arg(sim.pid())), qPrintable(text));
            // Named by its whole command line, as long as the build folder's
            // path makes it.
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(sim.pid()));
            QVERIFY(cmdline.open(QIODevice::ReadOnly));
            // Arguments in cmdline end with zero bytes. Turned into spaces they give the form used
            // in the sentence, and trimmed() drops the one left by the last argument.
            const QString command = QString::fromUtf8(cmdline.readAll().replace('\0', ' ')).trimmed();
            QVERIFY2(command.contains(QStringLiteral("orvalis-devsim")), qPrintable(command));
            QCOMPARE(findings[0], port_findings::held_by(port, sim.pid(), command));
        }
    }

    // Any process with the pty open is named, here a shell that holds it on
    // a descriptor of its own.
    void pseudo_terminal_held_by_a_child_process()
    {
        // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_CLOEXEC
        // keeps the master out of the shell started below, which should hold the device end alone.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        // The device end cannot be opened until it is unlocked, so both calls must come before the
        // shell starts.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString pty = QString::fromLocal8Bit(::ptsname(master));

        QProcess holder;
        // The argument after the script arrives as $0, which spares quoting the path inside the
        // script. exec 7<> opens the terminal in the shell itself, and exec sleep then replaces
        // the shell while keeping its process id and descriptor 7.
        holder.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 7<>\"$0\"; echo ready; exec sleep 30"), pty});
        QVERIFY(holder.waitForReadyRead(5000));
        const qint64 pid = holder.processId();
        // "ready" comes before the shell execs sleep: wait until it has.
        const auto command_line = [pid] {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Until the second exec, cmdline still shows /bin/sh with its script, and the sentence
        // expected below would not match.
        QTRY_VERIFY_WITH_TIMEOUT(command_line().startsWith("sleep"), 5000);
        const QList<Finding> findings = port_diagnosis::diagnose(pty, OpenFailure{});
        // The child is ended before anything is compared, so a failed comparison leaves no sleep
        // behind. The master stays open until then, because closing it would hang up the terminal
        // under the child.
        holder.kill();
        holder.waitForFinished();
        ::close(master);
        // Exactly one finding: this process holds the master, not the terminal's device end, and
        // must not be named.
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings[0].sentence,
            QStringLiteral("Process %1 (sleep 30) has %2 open; close that program, then connect again.")
                .arg(pid)
                .arg(pty));
    }

    void path_that_does_not_exist()
    {
        const QList<Finding> findings = port_diagnosis::diagnose(QStringLiteral("/nonexistent/ttyORVALIS"),
            OpenFailure{PortOpenError::Missing, QStringLiteral("No such file or directory")});
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings[0].kind, Kind::Missing);
    }

    // The user nobody, against a device node that only root or only the
    // group dialout may open: run as nobody through runuser, which needs
    // root. CI runs as root; elsewhere this is skipped.
    void user_who_may_not_open_the_port_data()
    {
        // The expected text keeps %1 for the terminal's path, which is known only once the test
        // has created it.
        QTest::addColumn<bool>("dialout_group");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group dialout gives access")
            << true
            << "- You (nobody) are not in the group dialout, which may open %1 (crw-rw---- root dialout); add "
               "yourself, "
               "then log out and in again.\n    sudo usermod -aG dialout $USER\n";
        QTest::newRow("only root may open it")
            << false
            << "- Only its owner root may open %1 (crw------- root root); no group gives access, so joining one will "
               "not help.\n";
    }

    void user_who_may_not_open_the_port()
    {
        QFETCH(bool, dialout_group);
        QFETCH(QString, expected);
        if (::getuid() != 0)
            QSKIP("running the check as the user nobody needs root (CI runs the tests as root)");
        const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        if (runuser.isEmpty())
            QSKIP("runuser is not installed");
        const group* dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("this system has no group dialout");
        const QString orvalisctl = test_support::built_program("orvalisctl");
        // A build folder inside a private home cannot be entered by nobody, and orvalisctl would
        // then fail to start. Any result but 0, including runuser itself failing, skips the test.
        if (QProcess::execute(runuser, {"-u", "nobody", "--", "test", "-x", orvalisctl}) != 0)
            QSKIP("the user nobody may not run programs from this build folder");

        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QByteArray pty = ::ptsname(master);
        // Has to follow grantpt(), which sets owner, group and mode of the terminal itself and
        // would undo these values.
        QVERIFY(::chown(pty.constData(), 0, dialout_group ? dialout->gr_gid : 0) == 0);
        QVERIFY(::chmod(pty.constData(), dialout_group ? 0660 : 0600) == 0);

        QProcess check;
        // The -- ends runuser's own options. Only the child runs as nobody; this process stays
        // root and keeps the master open until the check has finished, so that the node still
        // exists.
        check.start(runuser, {"-u", "nobody", "--", orvalisctl, "doctor", QString::fromLocal8Bit(pty)});
        QVERIFY(check.waitForFinished(10000));
        ::close(master);
        const QString output = QString::fromUtf8(check.readAllStandardOutput());
        // Exit code 3 is what doctor must return here, so a crash or a failed start does not pass
        // for a diagnosis.
        QCOMPARE(check.exitCode(), 3);
        // The whole output is compared, not parts of it. One extra finding, such as a note on
        // processes nobody cannot inspect, would fail the test.
        QCOMPARE(output,
            QStringLiteral("Why %1 will not open:\n").arg(QString::fromLocal8Bit(pty))
                + expected.arg(QString::fromLocal8Bit(pty)));
    }
};

// Sets up a QCoreApplication, so the tests need no display. The moc include after it is required
// because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestPortDiagnosis)
#include "test_port_diagnosis.moc"
