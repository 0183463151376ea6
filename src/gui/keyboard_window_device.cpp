// SPDX-License-Identifier: MIT
// The window's side of the device link: the port list, connecting on a
// worker thread, and the configuration exchange with the keyboard.

#include "gui/keyboard_window.h"

#include "analytics/tracker.h"
#include "device/config_exchange.h"
#include "device/port_diagnosis.h"
#include "device/port_findings.h"
#include "device/port_identity.h"
#include "device/port_list.h"
#include "device/serial_connection_thread.h"
#include "gui/edit_commands.h"
#include "gui/live_label.h"
#include "gui/message_box.h"
#include "gui/plain_text.h"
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

// A listing asked for by hand tells the rules what it shows, as a plug
// event's does: the remembered keyboard listed again is followed.
void OrvalisWindow::refresh_ports()
{
    fill_port_list(false);
    if (listed_ports.isEmpty())
        status_label->announce_status(QStringLiteral("No COM ports found"));
    else
        status_label->announce_status(QStringLiteral("Found %1 COM port(s)").arg(listed_ports.size()));
    report_listing(true);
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
            port_combo->setItemData(port_combo->count() - 1, plain_tooltip(details), Qt::ToolTipRole);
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
    const QString details = port_combo->currentData(Qt::AccessibleDescriptionRole).toString();
    port_combo->setToolTip(plain_tooltip(details));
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

// A plug burst is over: the rules hear what the listing shows of the port
// in use and of the remembered keyboard.
void OrvalisWindow::on_ports_changed()
{
    if (life_.closed)
        return;
    fill_port_list(true);
    report_listing(!std::exchange(own_relist, false));
}

void OrvalisWindow::report_listing(bool plug_event)
{
    connection_life::PortsListed listed;
    listed.plug_event = plug_event;
    if (port_in_use) {
        const auto entry = std::find_if(listed_ports.cbegin(), listed_ports.cend(),
            [this](const PortInfo& port) { return port.name == port_in_use->name; });
        listed.in_use_listed = entry != listed_ports.cend();
        // Gone and back within the burst, or another device under the name.
        listed.in_use_replaced = removed_ports.contains(port_in_use->name)
            || (listed.in_use_listed && identity_of(*entry) != identity_of(*port_in_use));
    }
    listed.in_use_is_keyboard = in_use_is_keyboard();
    removed_ports.clear();
    const qsizetype keyboard = find_keyboard(listed_ports, remembered_keyboard::load());
    if (keyboard >= 0)
        listed.keyboard_port = listed_ports[keyboard].name;
    feed(listed);
}

bool OrvalisWindow::in_use_is_keyboard() const
{
    const std::optional<KeyboardIdentity> keyboard = remembered_keyboard::load();
    return keyboard && port_in_use && identity_of(*port_in_use) == keyboard;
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
    feed(connection_life::ConnectPressed{port_name});
}

void OrvalisWindow::start_attempt(const QString& port_name)
{
    const auto listed = std::find_if(listed_ports.cbegin(), listed_ports.cend(),
        [&port_name](const PortInfo& port) { return port.name == port_name; });
    if (listed != listed_ports.cend())
        port_combo->setCurrentIndex(int(listed - listed_ports.cbegin()));
    port_in_use = listed != listed_ports.cend() ? *listed : bare_port(port_name);
    connect_button->setEnabled(false);
    status_label->announce_status(QStringLiteral("Connecting to %1...").arg(port_name));

    auto* worker = new SerialConnectionThread(port_name);
    connection_thread = worker;
    connect(worker, &SerialConnectionThread::connection_result, this, &OrvalisWindow::on_connection_result,
        Qt::QueuedConnection);
    // Released once its thread has finished; the window's destructor sees to
    // an attempt still under way when the window goes.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The port becomes the window's only when the rules take it; otherwise it
// closes as the result's handle goes.
void OrvalisWindow::on_connection_result(const ConnectionResult& result)
{
    if (life_.closed)
        return;
    connect_button->setEnabled(true);
    arriving_result = &result;
    if (result.success())
        // The name the attempt was given: the port's own fields were written
        // on the worker's thread, and the window reads only the result.
        feed(connection_life::Opened{life_.port, result.message});
    else
        feed(connection_life::OpenFailed{result.message});
    arriving_result = nullptr;
    if (!state_.serial_port)
        port_in_use.reset();
}

void OrvalisWindow::disconnect_serial()
{
    feed(connection_life::DisconnectPressed{});
}

void OrvalisWindow::on_device_lost()
{
    if (state_.serial_port && !state_.serial_port->is_open())
        feed(connection_life::PortLost{in_use_is_keyboard()});
}

void OrvalisWindow::feed(const connection_life::Event& event)
{
    const connection_life::Step step = connection_life::next(life_, event);
    life_ = step.state;
    for (const connection_life::Action& action : step.actions)
        carry_out(action);
}

void OrvalisWindow::carry_out(const connection_life::Action& action)
{
    using namespace connection_life;
    if (const auto* open = std::get_if<Open>(&action)) {
        start_attempt(open->port);
    } else if (const auto* timer = std::get_if<StartLoadTimer>(&action)) {
        QTimer::singleShot(LOAD_DELAY_AFTER_CONNECT_MS, this, [this, attempt = timer->attempt] {
            feed(LoadDue{attempt, has_unsaved_changes()});
        });
    } else if (const auto* load = std::get_if<Load>(&action)) {
        feed(LoadFinished{load_from_keyboard(load->mode)});
    } else if (std::holds_alternative<ShowConnected>(action)) {
        state_.serial_port = arriving_result->port;
        // Queued: the port is let go from the window, not from inside its own handler.
        connect(state_.serial_port.get(), &DevicePort::device_lost, this, &OrvalisWindow::on_device_lost,
            Qt::QueuedConnection);
        connect_button->setText(QStringLiteral("Disconnect"));
    } else if (const auto* disconnected = std::get_if<ShowDisconnected>(&action)) {
        show_disconnected(disconnected->status);
    } else if (const auto* say = std::get_if<Say>(&action)) {
        status_label->announce_status(say->status);
    } else if (std::holds_alternative<ShowOpenError>(action)) {
        show_connection_error(*arriving_result, port_in_use.value_or(PortInfo{}));
    } else if (std::holds_alternative<Relist>(action)) {
        own_relist = true;
        relist_timer->start();
    } else if (std::holds_alternative<AskClose>(action)) {
        ask_close();
    } else if (std::holds_alternative<SaveForClose>(action)) {
        feed(SaveFinished{close_saves_to_keyboard ? save_to_keyboard(false) : save_to_file()});
    } else if (std::holds_alternative<AcceptClose>(action)) {
        if (state_.serial_port && state_.serial_port->is_open())
            state_.serial_port->close();
        analytics->track_app_close();
    }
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
    status_label->announce_status(status);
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
    load_from_keyboard(connection_life::LoadMode::Replace);
}

// True when the keyboard gave its configuration. Replacing, the window then
// shows it, as one step; as a baseline, the window keeps what it shows and
// learns only what the keyboard has.
bool OrvalisWindow::load_from_keyboard(connection_life::LoadMode mode)
{
    if (!is_connected()) {
        status_label->announce_status(QStringLiteral("Error: Not connected to device"));
        return false;
    }
    const exchange::LoadOutcome outcome = exchange::load_config(*state_.serial_port);
    if (const auto* loaded = std::get_if<exchange::Loaded>(&outcome)) {
        const KeyboardConfig before = current_configuration();
        keyboard_configuration_ = protocol::apply_reply(before, loaded->reply.entries);
        remember_if_keyboard(port_in_use, loaded->reply);
        if (mode == connection_life::LoadMode::Baseline) {
            // What the window shows stays, names included.
            show_changes();
            return true;
        }
        show_configuration(*keyboard_configuration_);
        const std::optional<KeyboardIdentity> keyboard = port_in_use ? identity_of(*port_in_use) : std::nullopt;
        record_replacement(before, follow_names_of(keyboard), keyboard, QStringLiteral("Load from KB"));
        status_label->announce_status(QStringLiteral("Configuration loaded successfully"));
        return true;
    }
    if (std::holds_alternative<exchange::NoReply>(outcome)) {
        status_label->announce_status(QStringLiteral("Error: No response from device"));
    } else {
        const QString text = QStringLiteral("Error loading config: %1").arg(exchange::load_failure_text(outcome));
        status_label->announce_status(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
    return false;
}

void OrvalisWindow::save_config()
{
    save_to_keyboard();
}

// True when the keyboard acknowledged the save, which then is what it has.
bool OrvalisWindow::save_to_keyboard(bool success_box)
{
    if (!is_connected()) {
        status_label->announce_status(QStringLiteral("Error: Not connected to device"));
        message_box::warning(
            this, QStringLiteral("Error"), QStringLiteral("Not connected to any device. Please connect first."));
        return false;
    }
    const KeyboardConfig sent = current_configuration();
    const exchange::SaveOutcome outcome = exchange::save_config(*state_.serial_port, sent,
        [this] { status_label->announce_status(QStringLiteral("Sending configuration...")); });
    if (std::holds_alternative<exchange::Acknowledged>(outcome)) {
        keyboard_configuration_ = sent;
        show_changes();
        status_label->announce_status(QStringLiteral("Configuration saved successfully"));
        if (success_box)
            message_box::information(
                this, QStringLiteral("Success"), QStringLiteral("Configuration saved successfully."));
        return true;
    }
    if (std::holds_alternative<exchange::NoAcknowledgement>(outcome)) {
        status_label->announce_status(QStringLiteral("Error: No acknowledgement from device"));
        // Another program with the port open may have taken the reply.
        const QString port = port_diagnosis::system_path(state_.serial_port->port_name());
        message_box::warning(this, QStringLiteral("Warning"), QStringLiteral("No acknowledgement received."),
            port_findings::render_shared(port, port_diagnosis::other_users(port)));
    } else {
        const QString text
            = QStringLiteral("Error saving config: %1").arg(std::get<exchange::PortFailure>(outcome).text);
        status_label->announce_status(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
    return false;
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
