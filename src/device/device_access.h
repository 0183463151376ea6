// SPDX-License-Identifier: MIT
#pragma once

// Access to a USB keyboard without logging out: when the system refused to
// open its port for want of rights, a udev rule that tags the device
// "uaccess" gives it to the person at this computer's seat at once (and
// takes it away at logout). The rule is written by orvalis-allow-device, as
// root through pkexec, which asks for an administrator's password as the
// desktop does. Here: whether that can help a port, the command that does
// it, and what its end means. The window and orvalisctl doctor share it.

#include "device/port_findings.h"
#include "device/port_list.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace device_access {

// Where the package installs the helper; pkexec's policy names this path.
inline constexpr char HELPER_PATH[] = "/usr/libexec/orvalis/orvalis-allow-device";

// What this computer offers for it.
struct Context {
    bool seat_session = false; // a logind session at a seat (not a remote one)
    QString pkexec; // the program that asks for the password; empty when there is none
    QString helper; // the helper's path; empty when it is not installed
};

// This process's context: a seat session is one that pam_systemd gave a
// seat (XDG_SEAT and XDG_SESSION_ID); pkexec from PATH; the helper at
// HELPER_PATH. ORVALIS_PKEXEC and ORVALIS_ALLOW_DEVICE_HELPER name others
// (the tests' stand-ins). That is safe: they only choose what this
// unprivileged process starts, as its user could anyway; the rights come
// from pkexec, whose policy admits the installed helper alone.
Context system_context();

// Why the rule cannot help.
enum class Unavailable {
    NotRefused, // the open did not fail for want of rights the device's group or owner gives
    NoUsbIds, // a built-in port, or one that the system knows no USB IDs of
    NoSeat, // no seat session: a remote session, or a system without logind
    NoPkexec, // pkexec is not installed
    NoHelper, // the helper is not installed
};

struct Offer {
    port_findings::UsbId usb;
    QString serial; // empty when the rule is for every device with these IDs
    QString program; // pkexec
    QStringList arguments; // the helper and its checked arguments
};

// The offer for `port`, whose open failed with `findings` from the
// diagnosis, or why there is none. The serial number is part of the rule
// when the helper would accept it.
struct Decision {
    std::optional<Offer> offer;
    Unavailable unavailable = Unavailable::NotRefused; // when there is no offer
};
Decision decide(const PortInfo& port, const QList<port_findings::Finding>& findings, const Context& context);

// The finding that names the offer, first among the others; `path` as the
// diagnosis names the port.
port_findings::Finding offer_finding(const QString& path, const Offer& offer);

// Why there is no offer, as a sentence.
QString unavailable_text(Unavailable why);

// How a run of the offer ended.
enum class Result {
    Allowed, // the rule is in place and udev took it
    Declined, // the password was refused or the dialog cancelled: nothing changed
    Pending, // the rule is in place, but udev could not be told yet
    Failed, // nothing changed
};
struct Outcome {
    Result result;
    QString message; // one or two sentences for the person
};

// The outcome of pkexec's exit: `crashed` when it did not end normally;
// `output` is what it and the helper wrote.
Outcome outcome_of(int exit_code, bool crashed, const QString& output);

// Runs the offer and waits for it (orvalisctl, in a terminal, where pkexec
// asks in the terminal when no desktop agent does).
Outcome run_and_wait(const Offer& offer);

} // namespace device_access
