// SPDX-License-Identifier: MIT
// The window's side of profiles: the Profiles menu (save what the window
// shows as a profile, choose one, rename or delete one) and the hand-over of
// a profile from the switcher while the window holds the keyboard's port.

#include "gui/keyboard_window.h"

#include "app/profile_handover_server.h"
#include "device/config_exchange.h"
#include "gui/input_dialog.h"
#include "gui/live_label.h"
#include "gui/message_box.h"
#include "keyboard/profile_library.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

// The server starts once the window is up: nothing of it delays the start.
constexpr int HANDOVER_START_DELAY_MS = 500;

const QString SAVE_TITLE = QStringLiteral("Save as Profile");
const QString RENAME_TITLE = QStringLiteral("Rename Profile");
const QString DELETE_TITLE = QStringLiteral("Delete Profile");

QString quoted(const QString& name)
{
    return u'\'' + name + u'\'';
}

QStringList profile_names()
{
    QStringList names;
    for (const profile_library::Profile& profile : profile_library::list())
        names.append(profile.name);
    return names;
}

} // namespace

void OrvalisWindow::setup_profiles_menu()
{
    profiles_menu = menuBar()->addMenu(QStringLiteral("Profiles"));
    profiles_menu->setObjectName(QStringLiteral("profiles_menu"));
    // Made anew each time it opens, so that profiles saved meanwhile by
    // orvalisctl, the switcher or a file manager are there.
    // The folder is not read before then.
    connect(profiles_menu, &QMenu::aboutToShow, this, &OrvalisWindow::fill_profiles_menu);
    QTimer::singleShot(HANDOVER_START_DELAY_MS, this, &OrvalisWindow::start_handover_server);
}

void OrvalisWindow::fill_profiles_menu()
{
    // Actions are deleted later: one of them may be what is being triggered.
    for (QAction* action : profiles_menu->actions()) {
        profiles_menu->removeAction(action);
        if (action->parent() == profiles_menu)
            action->deleteLater();
    }
    QAction* save = profiles_menu->addAction(QStringLiteral("Save as Profile..."));
    connect(save, &QAction::triggered, this, &OrvalisWindow::save_as_profile);
    profiles_menu->addSeparator();

    const QStringList names = profile_names();
    for (const QString& name : names) {
        QAction* choose = profiles_menu->addAction(QString(name).replace(u'&', QStringLiteral("&&")));
        choose->setData(name);
        connect(choose, &QAction::triggered, this, [this, name] { apply_profile(name); });
    }
    if (names.isEmpty())
        profiles_menu->addAction(QStringLiteral("No profiles yet"))->setEnabled(false);
    profiles_menu->addSeparator();

    QAction* rename = profiles_menu->addAction(QStringLiteral("Rename Profile..."));
    connect(rename, &QAction::triggered, this, &OrvalisWindow::rename_profile);
    QAction* remove = profiles_menu->addAction(QStringLiteral("Delete Profile..."));
    connect(remove, &QAction::triggered, this, &OrvalisWindow::delete_profile);
    rename->setEnabled(!names.isEmpty());
    remove->setEnabled(!names.isEmpty());
}

void OrvalisWindow::save_as_profile()
{
    const std::optional<QString> name = input_dialog::text(this, SAVE_TITLE, QStringLiteral("Profile name:"));
    if (!name)
        return;
    const QString problem = profile_library::check_name(*name);
    if (!problem.isEmpty()) {
        message_box::warning(this, SAVE_TITLE, problem);
        return;
    }
    const profile_library::Profile existing = profile_library::find(*name);
    const bool replace = !existing.path.isEmpty();
    if (replace
        && !message_box::confirm(this, SAVE_TITLE,
            QStringLiteral("A profile named %1 exists already. Replace it with what the window shows?")
                .arg(quoted(existing.name)),
            QStringLiteral("Replace"))) {
        return;
    }
    const QString error = profile_library::save(*name, current_configuration(), replace, state_.button_names);
    if (!error.isEmpty()) {
        message_box::warning(this, SAVE_TITLE, error);
        return;
    }
    status_label->announce_status(
        QStringLiteral("Configuration saved as profile %1").arg(quoted(replace ? existing.name : *name)));
}

// Shown as a file is, in one step of Edit > Undo; and, with a keyboard
// connected, written to it as Save to KB writes.
void OrvalisWindow::apply_profile(const QString& asked)
{
    // Named as it is kept, whatever the case it was asked in.
    const QString name = profile_library::find(asked).name;
    const config_format::ReadResult read = profile_library::load(name);
    if (!read.config) {
        message_box::warning(this, QStringLiteral("Profiles"), read.error);
        return;
    }
    const KeyboardConfig before = current_configuration();
    show_configuration(read.config->actions, read.config->scroll_direction);
    // A profile's names come with it, as a file's do.
    record_replacement(before, read.names, std::nullopt, QStringLiteral("Profile %1").arg(quoted(name)));
    status_label->announce_status(QStringLiteral("Profile %1 shown").arg(quoted(name)));
    if (is_connected())
        save_to_keyboard();
}

void OrvalisWindow::rename_profile()
{
    const std::optional<QString> from
        = input_dialog::item(this, RENAME_TITLE, QStringLiteral("Profile to rename:"), profile_names());
    if (!from)
        return;
    const std::optional<QString> to
        = input_dialog::text(this, RENAME_TITLE, QStringLiteral("New name for %1:").arg(quoted(*from)), *from);
    if (!to || *to == *from)
        return;
    const QString error = profile_library::rename(*from, *to);
    if (!error.isEmpty()) {
        message_box::warning(this, RENAME_TITLE, error);
        return;
    }
    status_label->announce_status(QStringLiteral("Profile %1 renamed to %2").arg(quoted(*from), quoted(*to)));
}

void OrvalisWindow::delete_profile()
{
    const std::optional<QString> name
        = input_dialog::item(this, DELETE_TITLE, QStringLiteral("Profile to delete:"), profile_names());
    if (!name
        || !message_box::confirm(this, DELETE_TITLE,
            QStringLiteral("Delete the profile %1? Its file is removed from the profiles folder.").arg(quoted(*name)),
            QStringLiteral("Delete"))) {
        return;
    }
    const QString error = profile_library::remove(*name);
    if (!error.isEmpty()) {
        message_box::warning(this, DELETE_TITLE, error);
        return;
    }
    status_label->announce_status(QStringLiteral("Profile %1 deleted").arg(quoted(*name)));
}

void OrvalisWindow::start_handover_server()
{
    if (life_.closed || handover_server)
        return;
    handover_server = new ProfileHandoverServer([this](const QString& name) { return take_handover(name); }, this);
    // Another window serves already, or the socket cannot be made: this
    // window then takes no hand-overs, and the switcher finds the other one
    // or none.
    if (!handover_server->listen(profile_handover::server_name())) {
        delete handover_server;
        handover_server = nullptr;
    }
}

// Nothing the person has not saved is replaced, and nothing is switched
// under a capture or a dialog: the switch waits, and the status line says so.
profile_handover::Reply OrvalisWindow::take_handover(const QString& name)
{
    using profile_handover::Answer;
    const auto waiting = [&](const QString& until, const QString& reason) {
        status_label->announce_status(
            QStringLiteral("The switch to profile %1 waits until %2").arg(quoted(name), until));
        return profile_handover::Reply{Answer::Waiting, reason};
    };
    switch (connection_life::handover(life_, has_unsaved_changes(), QApplication::activeModalWidget() != nullptr)) {
    case connection_life::Handover::Closed:
        return {Answer::Failed, QStringLiteral("the Orvalis window is closing")};
    case connection_life::Handover::WaitForCapture:
        return waiting(
            QStringLiteral("the capture has ended"), QStringLiteral("the Orvalis window is capturing a key"));
    case connection_life::Handover::WaitForChanges:
        return waiting(
            QStringLiteral("your changes are saved"), QStringLiteral("the Orvalis window has unsaved changes"));
    case connection_life::Handover::WaitForDialog:
        return waiting(QStringLiteral("the dialog is closed"), QStringLiteral("the Orvalis window has a dialog open"));
    case connection_life::Handover::Apply:
        break;
    }
    const profile_handover::Reply reply = write_handed_over(name);
    if (reply.answer == Answer::Failed)
        status_label->announce_status(
            QStringLiteral("The switch to profile %1 failed: %2").arg(quoted(name), reply.reason));
    return reply;
}

// As Save to KB writes, but without a box: the outcome goes back to the
// switcher.
profile_handover::Reply OrvalisWindow::write_handed_over(const QString& asked)
{
    using profile_handover::Answer;
    if (!is_connected())
        return {Answer::Failed, QStringLiteral("no keyboard connected")};
    const QString name = profile_library::find(asked).name;
    const config_format::ReadResult read = profile_library::load(name);
    if (!read.config)
        return {Answer::Failed, read.error};
    const KeyboardConfig before = current_configuration();
    show_configuration(read.config->actions, read.config->scroll_direction);
    // A profile's names come with it, as a file's do.
    record_replacement(before, read.names, std::nullopt, QStringLiteral("Profile %1").arg(quoted(name)));
    const KeyboardConfig sent = current_configuration();
    // The keyboard's memory may wear with each write: what it has already
    // is not written again.
    if (keyboard_configuration_ == sent) {
        status_label->announce_status(
            QStringLiteral("Switched to profile %1, which the keyboard had already").arg(quoted(name)));
        return {Answer::Applied, QString()};
    }
    const exchange::SaveOutcome outcome = exchange::save_config(*state_.serial_port, sent,
        [this] { status_label->announce_status(QStringLiteral("Sending configuration...")); });
    if (std::holds_alternative<exchange::Acknowledged>(outcome)) {
        keyboard_configuration_ = sent;
        show_changes();
        status_label->announce_status(QStringLiteral("Switched to profile %1").arg(quoted(name)));
        return {Answer::Applied, QString()};
    }
    if (std::holds_alternative<exchange::NoAcknowledgement>(outcome))
        return {Answer::Failed, QStringLiteral("no acknowledgement from the keyboard")};
    return {Answer::Failed, QStringLiteral("the port failed: %1").arg(std::get<exchange::PortFailure>(outcome).text)};
}
