// SPDX-License-Identifier: MIT
#include "device/port_findings.h"

#include <QRegularExpression>
#include <QStringList>

namespace port_findings {
namespace {

// A path as one shell word: quoted only when it needs to be.
QString shell_word(const QString& text)
{
    // The + makes an empty text fail the match, so it is written as '' and stays a word of its own
    // instead of vanishing from the command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Gives for example "/dev/ttyUSB0 (crw-rw---- root dialout)", close to what ls -l shows.
QString node_text(const NodeAccess& node)
{
    return QStringLiteral("%1 (%2 %3 %4)").arg(node.path, mode_text(node.mode), node.owner, node.group);
}

// A hex id as udev's PRODUCT value writes it: without leading zeros.
QString without_leading_zeros(const QString& hex)
{
    // Stops before the last digit, so "0403" becomes "403" but "0000" still leaves "0".
    qsizetype start = 0;
    while (start + 1 < hex.size() && hex.at(start) == u'0')
        ++start;
    return hex.mid(start);
}

// A process's command line as a sentence names it.
QString command_text(const QString& command)
{
    // The three dots count towards the limit, so a shortened text is exactly MAX_COMMAND_LENGTH
    // characters long.
    if (command.size() <= MAX_COMMAND_LENGTH)
        return command;
    return command.left(MAX_COMMAND_LENGTH - 3) + QStringLiteral("...");
}

// Without a slash lastIndexOf gives -1, so the text is taken from 0 and comes back whole.
QString basename(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The file types of st_mode, as every Unix system numbers them; the modes
// come from a Unix system even where this code is built for another.
constexpr unsigned TYPE_MASK = 0170000;
constexpr unsigned TYPE_FIFO = 0010000;
constexpr unsigned TYPE_CHARACTER = 0020000;
constexpr unsigned TYPE_DIRECTORY = 0040000;
constexpr unsigned TYPE_BLOCK = 0060000;
constexpr unsigned TYPE_LINK = 0120000;
constexpr unsigned TYPE_SOCKET = 0140000;

} // namespace

// Mode 0020660 gives "crw-rw----". The set-id and sticky bits are not shown.
QString mode_text(unsigned mode)
{
    QString text;
    // The type is one number in the masked field, not a set of flags: TYPE_BLOCK contains the bits
    // of both TYPE_DIRECTORY and TYPE_CHARACTER, so the whole field has to be compared.
    switch (mode & TYPE_MASK) {
    case TYPE_CHARACTER:
        text += u'c';
        break;
    case TYPE_BLOCK:
        text += u'b';
        break;
    case TYPE_DIRECTORY:
        text += u'd';
        break;
    case TYPE_LINK:
        text += u'l';
        break;
    case TYPE_FIFO:
        text += u'p';
        break;
    case TYPE_SOCKET:
        text += u's';
        break;
    default:
        text += u'-';
        break;
    }
    static constexpr char letters[] = "rwxrwxrwx";
    // The mask moves from the owner's read bit (0400, bit 0) down to the others' execute bit
    // (0001, bit 8), in step with the letters.
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400u >> bit)) ? QChar::fromLatin1(letters[bit]) : u'-';
    return text;
}

// Vendor 0403 and product 6001 give "403/6001", the form brltty() searches for in the rules file.
QString udev_product_prefix(const UsbId& usb)
{
    return without_leading_zeros(usb.vendor) + u'/' + without_leading_zeros(usb.product);
}

// The ids are compared as exact text, so they must be in lower case with their leading zeros. An
// unknown adapter gives an empty name.
QString usb_chip_name(const UsbId& usb)
{
    struct Known {
        const char* vendor;
        const char* product;
        const char* chip;
    };
    static constexpr Known known[] = {
        {"1a86", "7523", "CH340/CH341"},
        {"10c4", "ea60", "CP210x"},
        {"0403", "6001", "FT232"},
        {"0403", "6010", "FT2232"},
    };
    for (const Known& k : known) {
        if (usb.vendor == QLatin1String(k.vendor) && usb.product == QLatin1String(k.product))
            return QString::fromLatin1(k.chip);
    }
    return {};
}

// The third field of a finding is the shell command to offer; left empty, as here, listed() prints
// the sentence alone.
Finding missing(const QString& path)
{
    return {Kind::Missing,
        QStringLiteral("%1 does not exist: the device is unplugged, or the name is wrong.").arg(path), {}};
}

// The command line and the path go into one arg() call, because a command line that contains "%3"
// would otherwise have the path put inside it by a later call.
Finding held_by(const QString& path, qint64 pid, const QString& command)
{
    return {Kind::HeldByProcess,
        QStringLiteral("Process %1 (%2) has %3 open; close that program, then connect again.")
            .arg(pid)
            .arg(command_text(command), path),
        {}};
}

Finding locked_by(const QString& path, const QString& lock_file, qint64 pid, const QString& command)
{
    return {Kind::LockedByProcess,
        QStringLiteral("Process %1 (%2) holds the lock file %3 for %4; close that program, then connect again.")
            .arg(pid)
            .arg(command_text(command), lock_file, path),
        {}};
}

// The command uses sudo because an ordinary user cannot see the open files of other users'
// processes.
Finding not_inspected(const QString& path, int process_count)
{
    const QString who = process_count == 1 ? QStringLiteral("1 process of another user")
                                           : QStringLiteral("%1 processes of other users").arg(process_count);
    return {Kind::NotInspected,
        QStringLiteral("%1 could not be checked for %2 without more rights; one of them may have it open.")
            .arg(who, path),
        QStringLiteral("sudo lsof %1").arg(shell_word(path))};
}

// needs_root only decides whether the command starts with sudo.
Finding stale_lock(const QString& lock_file, qint64 pid, bool needs_root)
{
    return {Kind::StaleLock,
        QStringLiteral("The lock file %1 was left by process %2, which no longer runs; remove it.")
            .arg(lock_file)
            .arg(pid),
        QStringLiteral("%1rm %2").arg(needs_root ? QStringLiteral("sudo ") : QString(), shell_word(lock_file))};
}

// The -a matters: usermod -G alone would replace the user's other supplementary groups. $USER is
// left for the shell to fill in, while the sentence names the user directly.
Finding not_in_group(const NodeAccess& node, const QString& user)
{
    return {Kind::NotInGroup,
        QStringLiteral("You (%1) are not in the group %2, which may open %3; add yourself, then log out and in "
                       "again.")
            .arg(user, node.group, node_text(node)),
        QStringLiteral("sudo usermod -aG %1 $USER").arg(node.group)};
}

// newgrp starts a new shell that has the group; programs already running do not gain it, so the
// program has to be started from that shell.
Finding group_not_in_session(const NodeAccess& node)
{
    return {Kind::GroupNotInSession,
        QStringLiteral("You are in the group %1, which may open %2, but this session began before you were added; "
                       "log out and in again, or start the program from a shell that has the group.")
            .arg(node.group, node_text(node)),
        QStringLiteral("newgrp %1").arg(node.group)};
}

Finding access_refused(const NodeAccess& node)
{
    return {Kind::AccessRefused,
        QStringLiteral("%1 allows you to open it, yet the system refused: something else denies access, such as "
                       "an access control list, a security module or a container.")
            .arg(node_text(node)),
        {}};
}

Finding owner_only(const NodeAccess& node)
{
    return {Kind::OwnerOnly,
        QStringLiteral("Only its owner %1 may open %2; no group gives access, so joining one will not help.")
            .arg(node.owner, node_text(node)),
        {}};
}

Finding modem_manager(const QString& path, const UsbId& usb)
{
    // Without a USB id no udev rule can single out the device, so waiting is the only advice.
    if (usb.vendor.isEmpty()) {
        return {Kind::ModemManager,
            QStringLiteral("ModemManager is running and may probe %1 for a few seconds after the device appears; "
                           "wait a moment, then connect again.")
                .arg(path),
            {}};
    }
    // ATTRS and SUBSYSTEMS also match parent devices, which is needed because the ids belong to
    // the USB device above the serial port. They keep their leading zeros here, unlike in
    // brltty(). The rule is written through sudo tee because a plain redirection would run with
    // the user's own rights.
    return {Kind::ModemManager,
        QStringLiteral("ModemManager is running and may probe %1 for a few seconds after the device appears; wait "
                       "a moment and connect again, or keep it away from USB id %2 for good and plug the device "
                       "in again.")
            .arg(path, usb.text()),
        QStringLiteral("echo 'SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", "
                       "ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee /etc/udev/rules.d/99-orvalis-modemmanager.rules")
            .arg(usb.vendor, usb.product)};
}

Finding brltty(const UsbId& usb, const QString& rules_file)
{
    const QString chip = usb_chip_name(usb);
    const QString id = chip.isEmpty() ? usb.text() : QStringLiteral("%1 (%2)").arg(usb.text(), chip);
    // Comments out only the rule that names this adapter, in a copy under
    // /etc that takes the place of the packaged file; brltty itself stays.
    QString pattern = udev_product_prefix(usb);
    // The slash also ends sed's search pattern, so 403/6001 has to become 403\/6001.
    pattern.replace(u'/', QStringLiteral("\\/"));
    const QString edit = QStringLiteral("/\"%1\\/\\*\"/s/^/# /").arg(pattern);
    // A file already under /etc is edited in place, since tee could empty it before sed had read
    // it. Any other file is left as it is, and the copy keeps its base name because udev lets a
    // file in /etc/udev/rules.d replace a packaged one of the same name.
    const QString command = rules_file.startsWith(QLatin1String("/etc/"))
        ? QStringLiteral("sudo sed -i '%1' %2").arg(edit, shell_word(rules_file))
        : QStringLiteral("sed '%1' %2 | sudo tee /etc/udev/rules.d/%3 >/dev/null")
              .arg(edit, shell_word(rules_file), shell_word(basename(rules_file)));
    return {Kind::Brltty,
        QStringLiteral("brltty, which drives braille displays, is running and its rules in %1 claim USB id %2, "
                       "so it may have taken this adapter from the serial driver; keep brltty, stop only this "
                       "claim, then plug the device in again.")
            .arg(rules_file, id),
        command};
}

Finding unexplained(const QString& path, const QString& error)
{
    // An empty error adds nothing, so the sentence never shows empty brackets.
    const QString why = error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error);
    return {Kind::Unexplained, QStringLiteral("Nothing visible explains why %1 will not open%2.").arg(path, why), {}};
}

Finding refused_by_windows(const QString& port)
{
    return {Kind::RefusedByWindows,
        QStringLiteral("Windows refused %1: another program has it open (Windows lets one program at a time use a "
                       "port), or this user may not use it. Close the other program, then connect again.")
            .arg(port),
        {}};
}

// An empty list gets advice about the cable and driver instead of a sentence that ends in nothing.
Finding known_ports(const QStringList& ports)
{
    if (ports.isEmpty())
        return {Kind::KnownPorts,
            QStringLiteral("Windows knows no serial ports: plug the keyboard in, and check in Device Manager that "
                           "its driver is installed."),
            {}};
    return {Kind::KnownPorts, QStringLiteral("The serial ports Windows knows: %1.").arg(ports.join(u", ")), {}};
}

Finding shared_with(const QString& path, qint64 pid, const QString& command)
{
    return {Kind::SharedWithProcess,
        QStringLiteral("Process %1 (%2) has %3 open as well and may take part of the keyboard's replies; close "
                       "that program, then connect again.")
            .arg(pid)
            .arg(command_text(command), path),
        {}};
}

namespace {

// Each command gets an indented line of its own, so it can be copied apart from its sentence. The
// text has no newline at the end; the caller adds one.
QString listed(const QString& heading, const QList<Finding>& findings)
{
    QStringList lines{heading};
    for (const Finding& finding : findings) {
        lines << QStringLiteral("- ") + finding.sentence;
        if (!finding.command.isEmpty())
            lines << QStringLiteral("    ") + finding.command;
    }
    return lines.join(u'\n');
}

} // namespace

// Findings are printed in the order given, and an empty list still yields a sentence.
QString render(const QString& port, const QList<Finding>& findings)
{
    if (findings.isEmpty())
        return QStringLiteral("Nothing was found that keeps %1 from opening.").arg(port);
    return listed(QStringLiteral("Why %1 will not open:").arg(port), findings);
}

// Unlike render(), an empty list gives an empty text, since there is nothing to warn about. The
// heading counts each finding as one program.
QString render_shared(const QString& port, const QList<Finding>& findings)
{
    if (findings.isEmpty())
        return {};
    const QString heading = findings.size() == 1
        ? QStringLiteral("Warning: another program has %1 open too:").arg(port)
        : QStringLiteral("Warning: %1 other programs have %2 open too:").arg(findings.size()).arg(port);
    return listed(heading, findings);
}

} // namespace port_findings
