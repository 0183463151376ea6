// SPDX-License-Identifier: MIT
// The window's side of the device link: the port list, connecting on a
// worker thread, and the configuration exchange with the keyboard.

#include "gui/keyboard_window.h"

#include "device/config_exchange.h"
#include "device/port_diagnosis.h"
#include "device/port_findings.h"
#include "device/port_identity.h"
#include "device/port_list.h"
#include "device/serial_connection_thread.h"
#include "gui/edit_commands.h"
#include "gui/live_label.h"
#include "gui/message_box.h"
#include "keyboard/config_changes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <QUndoStack>
#include <algorithm>
#include <utility>

namespace {

constexpr int LOAD_DELAY_AFTER_CONNECT_MS = 500;
// How long the window, as it goes, lets an attempt still under way finish.
// Opening a port takes milliseconds; one that hangs in the system's open (a
// Bluetooth port that is out of reach, say) is left to the end of the
// process, which does not wait for it.
constexpr int ATTEMPT_GRACE_MS = 500;

} // namespace

OrvalisWindow::~OrvalisWindow()
{
    // An attempt still under way ends here, so that no work of ours outlives
    // the window. A result it has sent is dropped with the window, and the
    // port that came with it closes as its handle goes.
    if (connection_thread && connection_thread->wait(QDeadlineTimer(ATTEMPT_GRACE_MS)))
        delete connection_thread.data();
}

bool OrvalisWindow::is_connected() const
{
    return state_.serial_port && state_.serial_port->is_open();
}

void OrvalisWindow::refresh_ports()
{
    fill_port_list(false);
    if (listed_ports.isEmpty()) {
        status_label->setText(QStringLiteral("No COM ports found"));
        return;
    }
    status_label->setText(QStringLiteral("Found %1 COM port(s)").arg(listed_ports.size()));
}

// Each entry reads as the port's name and what the system reports; its data
// is the name alone, which is what is opened. The remembered keyboard is
// selected whenever it is listed, unless a plug event re-lists the ports
// while another one that is still there is selected and the keyboard was
// already listed.
void OrvalisWindow::fill_port_list(bool keep_selection)
{
    const QString selected = port_combo->currentData().toString();
    const std::optional<KeyboardIdentity> keyboard = remembered_keyboard::load();
    const bool keyboard_was_listed = find_keyboard(listed_ports, keyboard) >= 0;

    listed_ports = list_ports();
    const QSignalBlocker quiet(port_combo);
    port_combo->clear();
    for (const PortInfo& port : std::as_const(listed_ports)) {
        port_combo->addItem(port_label(port), port.name);
        const QString details = port_details(port);
        if (!details.isEmpty()) {
            port_combo->setItemData(port_combo->count() - 1, details, Qt::ToolTipRole);
            port_combo->setItemData(port_combo->count() - 1, details, Qt::AccessibleDescriptionRole);
        }
    }

    const qsizetype keyboard_index = find_keyboard(listed_ports, keyboard);
    const int selected_index = port_combo->findData(selected);
    if (keep_selection && selected_index >= 0 && (keyboard_was_listed || keyboard_index < 0))
        port_combo->setCurrentIndex(selected_index);
    else if (keyboard_index >= 0)
        port_combo->setCurrentIndex(int(keyboard_index));
    else if (selected_index >= 0)
        port_combo->setCurrentIndex(selected_index);
    show_port_details();
}

// The list itself carries the selected port's facts, where a tooltip and a
// screen reader find them without opening it. Orca reads a combo box's value
// only through interfaces that Qt 6.4 does not give a combo box, but speaks
// its description with its name: so the description names the selected entry
// first. A new selection in the focused list, with its popup closed (arrow
// keys, Home, End, a letter, or a plug event), is announced as news, since
// nothing else speaks it; in the open popup the entries are spoken as the
// person moves through them.
void OrvalisWindow::show_port_details()
{
    const QString details = port_combo->currentData(Qt::ToolTipRole).toString();
    port_combo->setToolTip(details);
    const QString entry = port_combo->count() > 0 ? port_combo->currentText() : QStringLiteral("No port");
    const QString description = details.isEmpty() ? entry : entry + QStringLiteral(", ") + details;
    if (description == port_combo->accessibleDescription())
        return;
    port_combo->setAccessibleDescription(description);
    // The list's popup is the active popup while open; asking the list for
    // its view would make the popup, which most runs never open.
    if (port_combo->hasFocus() && !QApplication::activePopupWidget())
        status_label->announce(entry, details);
}

// The port in use went away: the window says so at once. The remembered
// keyboard that comes back, under any name, is connected again.
void OrvalisWindow::on_ports_changed()
{
    if (closed_)
        return;
    fill_port_list(true);
    if (port_in_use && is_connected()) {
        const bool still_there = std::any_of(listed_ports.cbegin(), listed_ports.cend(),
            [this](const PortInfo& port) { return port.name == port_in_use->name; });
        if (!still_there)
            lose_device();
        return;
    }
    if (!follow_keyboard || state_.serial_port || connection_thread)
        return;
    const qsizetype index = find_keyboard(listed_ports, remembered_keyboard::load());
    if (index < 0)
        return;
    port_combo->setCurrentIndex(int(index));
    reconnecting = true;
    connect_serial();
}

void OrvalisWindow::on_connect_button_clicked()
{
    if (state_.serial_port)
        disconnect_serial();
    else
        connect_serial();
}

void OrvalisWindow::connect_serial()
{
    const QString port_name = port_combo->currentData().toString();
    if (port_name.isEmpty()) {
        message_box::warning(this, QStringLiteral("Warning"), QStringLiteral("Please select a COM port first."));
        return;
    }
    connect_button->setEnabled(false);
    status_label->setText(QStringLiteral("Connecting to %1...").arg(port_name));
    port_in_use = listed_ports.value(port_combo->currentIndex());

    auto* worker = new SerialConnectionThread(port_name);
    connection_thread = worker;
    connect(worker, &SerialConnectionThread::connection_result, this, &OrvalisWindow::on_connection_result,
        Qt::QueuedConnection);
    // Released once its thread has finished; the window's destructor sees to
    // an attempt still under way when the window goes.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void OrvalisWindow::on_connection_result(const ConnectionResult& result)
{
    if (closed_)
        return; // the window has gone; the handle's release closes the port
    connect_button->setEnabled(true);
    status_label->setText(result.message);
    const bool reconnected = std::exchange(reconnecting, false);

    if (result.success()) {
        state_.serial_port = result.port;
        follow_keyboard = false;
        // Queued: the port is let go from the window, not from inside its own handler.
        connect(state_.serial_port.get(), &DevicePort::device_lost, this, &OrvalisWindow::on_device_lost,
            Qt::QueuedConnection);
        connect_button->setText(QStringLiteral("Disconnect"));
        if (reconnected && has_unsaved_changes()) {
            // A load would replace what the keyboard does not have yet.
            status_label->setText(QStringLiteral("Reconnected to %1; the window's changes are not on the keyboard yet")
                                      .arg(result.port->port_name()));
            return;
        }
        if (!reconnected) {
            QTimer::singleShot(LOAD_DELAY_AFTER_CONNECT_MS, this, &OrvalisWindow::load_config);
            return;
        }
        // The load's own text would hide that the keyboard came back.
        const QString port_name = result.port->port_name();
        status_label->setText(QStringLiteral("Reconnected to %1").arg(port_name));
        QTimer::singleShot(LOAD_DELAY_AFTER_CONNECT_MS, this, [this, port_name] {
            if (load_from_keyboard())
                status_label->setText(
                    QStringLiteral("Reconnected to %1; configuration loaded successfully").arg(port_name));
        });
        return;
    }
    port_in_use.reset();
    // The keyboard's return opened nothing: the status line says why, and
    // no box comes up for what the user did not ask; the next event tries again.
    if (reconnected)
        return;
    if (result.wants_access_advice()) {
        const QStringList lines = QStringList{result.message, QString()} + access_advice();
        message_box::warning(this, QStringLiteral("Connection Error"), lines.join(u'\n'), result.diagnosis);
    } else {
        message_box::warning(this, QStringLiteral("Connection Error"), result.message, result.diagnosis);
    }
}

void OrvalisWindow::disconnect_serial()
{
    follow_keyboard = false;
    show_disconnected(QStringLiteral("Disconnected"));
}

void OrvalisWindow::on_device_lost()
{
    if (!closed_ && state_.serial_port && !state_.serial_port->is_open())
        lose_device();
}

void OrvalisWindow::lose_device()
{
    const std::optional<KeyboardIdentity> keyboard = remembered_keyboard::load();
    follow_keyboard = keyboard && port_in_use && identity_of(*port_in_use) == keyboard;
    show_disconnected(QStringLiteral("Device disconnected"));
}

// A keyboard that gave its configuration is the one to find again.
void OrvalisWindow::remember_keyboard()
{
    if (const std::optional<KeyboardIdentity> identity = port_in_use ? identity_of(*port_in_use) : std::nullopt)
        remembered_keyboard::store(*identity);
}

void OrvalisWindow::show_disconnected(const QString& status)
{
    // A port that closed itself when the device went is let go as well.
    if (state_.serial_port) {
        if (state_.serial_port->is_open())
            state_.serial_port->close();
        state_.serial_port.reset();
    }
    port_in_use.reset();
    connect_button->setText(QStringLiteral("Connect"));
    status_label->setText(status);
}

// The box has changed already; the step shows the same again.
void OrvalisWindow::on_scroll_direction_changed(int state)
{
    const int value = state == Qt::Checked ? -1 : 1;
    if (value != state_.scroll_direction)
        undo_stack_->push(new edit_commands::ScrollChange(*this, state_.scroll_direction, value));
}

void OrvalisWindow::load_config()
{
    load_from_keyboard();
}

// True when the keyboard gave its configuration, which the window then shows.
bool OrvalisWindow::load_from_keyboard()
{
    if (!is_connected()) {
        status_label->setText(QStringLiteral("Error: Not connected to device"));
        return false;
    }
    const exchange::LoadOutcome outcome = exchange::load_config(*state_.serial_port);
    if (const auto* loaded = std::get_if<exchange::Loaded>(&outcome)) {
        const KeyboardConfig before = current_configuration();
        show_reply(loaded->reply.entries);
        keyboard_configuration_ = current_configuration();
        remember_keyboard();
        const std::optional<KeyboardIdentity> keyboard = port_in_use ? identity_of(*port_in_use) : std::nullopt;
        record_replacement(before, follow_names_of(keyboard), keyboard, QStringLiteral("Load from KB"));
        show_changes();
        status_label->setText(QStringLiteral("Configuration loaded successfully"));
        return true;
    }
    if (std::holds_alternative<exchange::NoReply>(outcome)) {
        status_label->setText(QStringLiteral("Error: No response from device"));
    } else {
        const QString text
            = QStringLiteral("Error loading config: %1").arg(std::get<exchange::PortFailure>(outcome).text);
        status_label->setText(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
    return false;
}

void OrvalisWindow::save_config()
{
    save_to_keyboard();
}

// True when the keyboard acknowledged the save, which then is what it has.
bool OrvalisWindow::save_to_keyboard()
{
    if (!is_connected()) {
        status_label->setText(QStringLiteral("Error: Not connected to device"));
        message_box::warning(
            this, QStringLiteral("Error"), QStringLiteral("Not connected to any device. Please connect first."));
        return false;
    }
    const KeyboardConfig sent = current_configuration();
    const exchange::SaveOutcome outcome = exchange::save_config(
        *state_.serial_port, sent, [this] { status_label->setText(QStringLiteral("Sending configuration...")); });
    if (std::holds_alternative<exchange::Acknowledged>(outcome)) {
        keyboard_configuration_ = sent;
        show_changes();
        status_label->setText(QStringLiteral("Configuration saved successfully"));
        message_box::information(this, QStringLiteral("Success"), QStringLiteral("Configuration saved successfully."));
        return true;
    }
    if (std::holds_alternative<exchange::NoAcknowledgement>(outcome)) {
        status_label->setText(QStringLiteral("Error: No acknowledgement from device"));
        // Another program with the port open may have taken the reply.
        const QString port = port_diagnosis::system_path(state_.serial_port->port_name());
        message_box::warning(this, QStringLiteral("Warning"), QStringLiteral("No acknowledgement received."),
            port_findings::render_shared(port, port_diagnosis::other_users(port)));
    } else {
        const QString text
            = QStringLiteral("Error saving config: %1").arg(std::get<exchange::PortFailure>(outcome).text);
        status_label->setText(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
    return false;
}

// Every button is cleared, even by a reply without a valid entry; each
// scroll entry goes to the box in turn, as it arrived.
void OrvalisWindow::show_reply(const QList<protocol::ReplyEntry>& entries)
{
    protocol::ButtonActions actions;
    for (const protocol::ReplyEntry& entry : entries) {
        if (const auto* button = std::get_if<protocol::ButtonEntry>(&entry))
            actions[std::size_t(button->index)] = button->action;
    }
    show_configuration(actions, std::nullopt);
    for (const protocol::ReplyEntry& entry : entries) {
        if (const auto* scroll = std::get_if<protocol::ScrollEntry>(&entry))
            show_scroll_direction(scroll->value);
    }
}

KeyboardConfig OrvalisWindow::current_configuration() const
{
    KeyboardConfig config;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        config.actions[std::size_t(i)] = state_.button_configs.value(i);
    config.scroll_direction = state_.scroll_direction;
    return config;
}

bool OrvalisWindow::has_unsaved_changes() const
{
    return current_configuration() != keyboard_configuration_.value_or(KeyboardConfig{});
}

// The title's mark and each changed row's, for the eye and for a screen
// reader, from what is shown against what the keyboard has. A description is
// set only when it changes: each setting is an event on the accessibility
// bus, and a screen reader flooded with them drops the news among them.
void OrvalisWindow::show_changes()
{
    const config_changes::Changes changes
        = config_changes::compare(current_configuration(), keyboard_configuration_.value_or(KeyboardConfig{}));
    setWindowModified(changes.any());
    refresh_picture();
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        const bool changed = changes.buttons[std::size_t(i)];
        change_marks[i]->setVisible(changed);
        const QString description = changed ? change_marks[i]->accessibleName() : QString();
        if (button_entries[i]->accessibleDescription() != description)
            button_entries[i]->setAccessibleDescription(description);
    }
}

// A step for what a load or a file has just shown, unless it changed nothing.
void OrvalisWindow::record_replacement(const KeyboardConfig& before, const QString& name)
{
    const KeyboardConfig after = current_configuration();
    if (after != before)
        undo_stack_->push(new edit_commands::ConfigurationChange(*this, before, after, name));
}

void OrvalisWindow::show_configuration(const protocol::ButtonActions& actions, std::optional<int> scroll_direction)
{
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        show_action(i, actions[std::size_t(i)]);
    if (scroll_direction)
        show_scroll_direction(*scroll_direction);
}

void OrvalisWindow::show_configuration(const KeyboardConfig& config)
{
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        show_action(i, config.actions[std::size_t(i)]);
    state_.scroll_direction = config.scroll_direction;
    const QSignalBlocker quiet(scroll_checkbox);
    scroll_checkbox->setChecked(config.scroll_direction == protocol::REVERSED_SCROLL);
    show_changes();
}

void OrvalisWindow::show_action(int index, const QString& action)
{
    state_.button_configs[index] = action;
    button_entries[index]->setText(action);
    show_changes();
}

// The value is kept as it came, but a box whose tick changes stands for
// its own value: ticked is -1 and unticked is 1, as when the user clicks it.
// So a 5 that unticks the box becomes 1, and a 5 that leaves it unticked
// stays 5 for the next save.
void OrvalisWindow::show_scroll_direction(int value)
{
    const bool reversed = value == -1;
    const bool box_changes = scroll_checkbox->isChecked() != reversed;
    state_.scroll_direction = box_changes ? (reversed ? -1 : 1) : value;
    const QSignalBlocker quiet(scroll_checkbox);
    scroll_checkbox->setChecked(reversed);
    show_changes();
}
