// SPDX-License-Identifier: MIT
// The Connection Error box, and, for a USB keyboard refused for want of
// rights, access for the person at this computer through the helper, after
// which the window connects again by itself.

#include "gui/keyboard_window.h"

#include "device/device_access.h"
#include "device/port_findings.h"
#include "device/port_opening.h"
#include "gui/live_label.h"
#include "gui/message_box.h"

#include <QComboBox>
#include <QProcess>

void OrvalisWindow::show_connection_error(const ConnectionResult& result, const PortInfo& port)
{
    const QString title = QStringLiteral("Connection Error");
    const QString text = result.wants_access_advice()
        ? (QStringList{result.message, QString()} + access_advice()).join(u'\n')
        : result.message;
    const device_access::Decision decision
        = device_access::decide(port, result.findings, device_access::system_context());
    if (!decision.offer) {
        message_box::warning(this, title, text, result.diagnosis);
        return;
    }
    // The offer leads the details, before the advice that needs a logout.
    QList<port_findings::Finding> findings = result.findings;
    findings.prepend(device_access::offer_finding(port.name, *decision.offer));
    if (message_box::warning_offering(
            this, title, text, port_findings::render(port.name, findings), QStringLiteral("Allow Access...")))
        allow_access(*decision.offer, port.name);
}

// pkexec asks for the password in a dialog of the desktop's own, so the
// window waits for it without blocking.
void OrvalisWindow::allow_access(const device_access::Offer& offer, const QString& port_name)
{
    status_label->announce_status(QStringLiteral("Allowing access to %1...").arg(port_name));
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    const auto ended = [this, process, port_name](const device_access::Outcome& outcome) {
        process->deleteLater();
        if (life_.closed)
            return;
        status_label->announce_status(outcome.message);
        switch (outcome.result) {
        case device_access::Result::Allowed:
            // Again the port that was refused, whatever the list shows now.
            if (const int index = port_combo->findData(port_name); index >= 0)
                port_combo->setCurrentIndex(index);
            if (!state_.serial_port && !connection_thread)
                connect_serial();
            break;
        case device_access::Result::Declined:
            break; // the person said no: the status line is enough
        case device_access::Result::Pending:
        case device_access::Result::Failed:
            message_box::warning(this, QStringLiteral("Allow Access"), outcome.message);
            break;
        }
    };
    connect(process, &QProcess::finished, this, [process, ended](int code, QProcess::ExitStatus status) {
        ended(device_access::outcome_of(
            code, status != QProcess::NormalExit, QString::fromLocal8Bit(process->readAll())));
    });
    connect(process, &QProcess::errorOccurred, this, [process, ended, offer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended({device_access::Result::Failed,
                QStringLiteral("Allowing access failed (%1 did not start: %2). Nothing changed.")
                    .arg(offer.program, process->errorString())});
    });
    process->start(offer.program, offer.arguments);
}
