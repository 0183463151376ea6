// SPDX-License-Identifier: MIT
#include "device/device_access.h"

#include "setup/device_access_rule.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

using port_findings::Finding;
using port_findings::Kind;

namespace device_access {
namespace {

// pkexec's own exit codes: the password was refused or the dialog
// dismissed (126), or no one could be asked (127).
constexpr int PKEXEC_NOT_AUTHORISED = 126;
constexpr int PKEXEC_NO_AUTHORITY = 127;
// The helper's: see setup/allow_device_main.cpp.
constexpr int HELPER_UDEV_NOT_TOLD = 4;

// Pads with zeros to four lower-case digits, so 0x46d becomes "046d". A quint16 never needs more
// than four, so the result always has exactly that length.
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

// The findings that a group or the owner's rights would cure, which is what
// uaccess gives.
bool wants_rights(const QList<Finding>& findings)
{
    // One such finding among others is enough. An empty list gives false, which decide() turns
    // into NotRefused.
    return std::any_of(findings.cbegin(), findings.cend(), [](const Finding& finding) {
        return finding.kind == Kind::NotInGroup || finding.kind == Kind::GroupNotInSession
            || finding.kind == Kind::OwnerOnly;
    });
}

// The helper's last line, without its program name.
QString last_line(const QString& output)
{
    // Trimming first keeps a closing line feed or trailing blanks from counting as the last line.
    // Output of "note\norvalis-allow-device: busy\n" gives "busy"; a last line without the prefix
    // is kept whole. Blank output leaves the list empty, and last() must not be called on an empty
    // list.
    const QStringList lines = output.trimmed().split(u'\n', Qt::SkipEmptyParts);
    QString line = lines.isEmpty() ? QString() : lines.last().trimmed();
    const QString prefix = QStringLiteral("orvalis-allow-device: ");
    if (line.startsWith(prefix))
        line = line.mid(prefix.size());
    return line;
}

} // namespace

Context system_context()
{
    Context context;
    // Both variables must be set and not empty; one alone does not count as a seat session.
    context.seat_session = !qEnvironmentVariableIsEmpty("XDG_SEAT") && !qEnvironmentVariableIsEmpty("XDG_SESSION_ID");
    const QString pkexec_given = qEnvironmentVariable("ORVALIS_PKEXEC");
    // A path given in the environment replaces the search of PATH altogether: if it turns out not
    // to be executable, nothing falls back to the pkexec that PATH would give.
    const QString pkexec
        = pkexec_given.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("pkexec")) : pkexec_given;
    // A path that fails this test leaves the field empty, which decide() reads as not installed.
    if (QFileInfo(pkexec).isExecutable())
        context.pkexec = pkexec;
    const QString helper_given = qEnvironmentVariable("ORVALIS_ALLOW_DEVICE_HELPER");
    const QString helper = helper_given.isEmpty() ? QString::fromLatin1(HELPER_PATH) : helper_given;
    if (QFileInfo(helper).isExecutable())
        context.helper = helper;
    return context;
}

Decision decide(const PortInfo& port, const QList<Finding>& findings, const Context& context)
{
    // The checks run from the port to the session to the installed programs, and the first that
    // fails names the reason. With neither a seat nor pkexec, for instance, the answer is NoSeat.
    const auto none = [](Unavailable why) { return Decision{std::nullopt, why}; };
    if (!wants_rights(findings))
        return none(Unavailable::NotRefused);
    if (!port.has_usb_ids)
        return none(Unavailable::NoUsbIds);
    if (!context.seat_session)
        return none(Unavailable::NoSeat);
    if (context.pkexec.isEmpty())
        return none(Unavailable::NoPkexec);
    if (context.helper.isEmpty())
        return none(Unavailable::NoHelper);

    Offer offer;
    // The IDs mean something only because has_usb_ids was checked above.
    offer.usb = {hex4(port.vendor_id), hex4(port.product_id)};
    // The serial number as listed is udev's ID_SERIAL_SHORT, in which '_'
    // stands for a blank or a character udev does not keep: the rule, which
    // matches the device's own, would then miss it. Such a serial number,
    // or one the helper would refuse, leaves the rule to the IDs.
    const QString& serial = port.serial_number;
    if (!serial.isEmpty() && !serial.contains(u'_') && device_access_rule::serial_problem(serial.toStdString()).empty())
        offer.serial = serial;
    offer.program = context.pkexec;
    // The helper comes first because pkexec takes the program to run as its first argument. Each
    // list entry reaches it as one argument with no shell between, so nothing here needs quoting.
    offer.arguments = QStringList{
        context.helper, QStringLiteral("--vendor"), offer.usb.vendor, QStringLiteral("--product"), offer.usb.product};
    // Without a serial number the option is left out, not passed with an empty value.
    if (!offer.serial.isEmpty())
        offer.arguments << QStringLiteral("--serial") << offer.serial;
    // The reason is only a filler here: callers must look at the offer before they read it.
    return Decision{offer, Unavailable::NotRefused};
}

Finding offer_finding(const QString& path, const Offer& offer)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside a serial number is
    // not taken for a placeholder.
    const QString which = offer.serial.isEmpty()
        ? QStringLiteral("USB ID %1").arg(offer.usb.text())
        : QStringLiteral("USB ID %1, serial number %2").arg(offer.usb.text(), offer.serial);
    return {Kind::AccessOffered,
        QStringLiteral(
            "The person at this computer can be allowed to use this keyboard (%1) at once, without "
            "logging out: choose Allow Access... in the window, or type the command below; an administrator's "
            "password is asked for.")
            .arg(which),
        QStringLiteral("orvalisctl doctor --fix %1").arg(path)};
}

QString unavailable_text(Unavailable why)
{
    switch (why) {
    case Unavailable::NotRefused:
        return QStringLiteral("The port was not refused for want of rights, so allowing access would not help.");
    case Unavailable::NoUsbIds:
        return QStringLiteral("The system knows no USB IDs of this port (a built-in port, or not a USB device), so "
                              "access cannot be allowed for it alone; join the device's group instead.");
    case Unavailable::NoSeat:
        return QStringLiteral("This is not a session at this computer's seat (a remote session, or a system "
                              "without logind), so access for the person at the computer would not reach it; join "
                              "the device's group instead.");
    case Unavailable::NoPkexec:
        return QStringLiteral("pkexec is not installed, so no administrator's password can be asked for; install "
                              "it (package pkexec), or join the device's group instead.");
    case Unavailable::NoHelper:
        return QStringLiteral("The helper %1 is not installed; install Orvalis from its package, or join the "
                              "device's group instead.")
            .arg(QString::fromLatin1(HELPER_PATH));
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

Outcome outcome_of(int exit_code, bool crashed, const QString& output)
{
    const QString detail = last_line(output);
    // This comes before any look at the exit code, which QProcess gives a meaning only after a
    // normal exit.
    if (crashed)
        return {Result::Failed, QStringLiteral("Allowing access failed: the helper did not finish. Nothing changed.")};
    if (exit_code == 0)
        return {Result::Allowed, QStringLiteral("Access allowed: the person at this computer may use this keyboard.")};
    if (exit_code == PKEXEC_NOT_AUTHORISED)
        return {Result::Declined,
            QStringLiteral("Access was not allowed: the password was not given or not accepted. Nothing changed.")};
    if (exit_code == PKEXEC_NO_AUTHORITY)
        return {Result::Declined,
            QStringLiteral("Access was not allowed: no one could be asked for an administrator's password (polkit "
                           "may not be running). Nothing changed.")};
    if (exit_code == HELPER_UDEV_NOT_TOLD)
        return {Result::Pending,
            QStringLiteral("The access rule is in place, but udev has not applied it yet (%1). Unplug the keyboard "
                           "and plug it in again.")
                .arg(detail)};
    // Any other code ends here, with the last line of the output as the reason. Code 1 with no
    // output reads "exit status 1".
    const QString why = detail.isEmpty() ? QStringLiteral("exit status %1").arg(exit_code) : detail;
    return {Result::Failed, QStringLiteral("Allowing access failed (%1). Nothing changed.").arg(why)};
}

Outcome run_and_wait(const Offer& offer)
{
    QProcess process;
    // Error output joins standard output, so the single readAll() below also holds what was
    // written to stderr, where last_line() can find it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // pkexec asks in the terminal when no desktop agent does: it needs the
    // terminal as its input.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(offer.program, offer.arguments);
    // A program that cannot be started has no exit code to interpret, so this case is answered
    // here and not by outcome_of().
    if (!process.waitForStarted())
        return {Result::Failed,
            QStringLiteral("Allowing access failed (%1 did not start: %2). Nothing changed.")
                .arg(offer.program, process.errorString())};
    // -1 lifts the default limit of 30 seconds, which a person typing a password could exceed. The
    // calling thread is blocked until the process ends.
    process.waitForFinished(-1);
    return outcome_of(
        process.exitCode(), process.exitStatus() != QProcess::NormalExit, QString::fromLocal8Bit(process.readAll()));
}

} // namespace device_access
