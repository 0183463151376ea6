// SPDX-License-Identifier: MIT
// The window's side of the device link: the port list, connecting on a
// worker thread, and the configuration exchange with the keyboard.

#include "gui/keyboard_window.h"

#include "device/config_exchange.h"
#include "device/port_diagnosis.h"
#include "device/port_findings.h"
#include "device/port_list.h"
#include "device/serial_connection_thread.h"
#include "gui/live_label.h"
#include "gui/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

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
    port_combo->clear();
    const QStringList names = list_port_names();
    if (names.isEmpty()) {
        status_label->setText(QStringLiteral("No COM ports found"));
        return;
    }
    port_combo->addItems(names);
    status_label->setText(QStringLiteral("Found %1 COM port(s)").arg(names.size()));
}

// Orca reads a combo box's value only through interfaces that Qt 6.4 does not
// give a combo box, but speaks its description with its name, and each new
// description of the focused list at once.
void OrvalisWindow::describe_selected_port()
{
    const QString port = port_combo->currentText();
    port_combo->setAccessibleDescription(port.isEmpty() ? QStringLiteral("No port") : port);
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
    const QString port_name = port_combo->currentText();
    if (port_name.isEmpty()) {
        message_box::warning(this, QStringLiteral("Warning"), QStringLiteral("Please select a COM port first."));
        return;
    }
    connect_button->setEnabled(false);
    status_label->setText(QStringLiteral("Connecting to %1...").arg(port_name));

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

    if (result.success()) {
        state_.serial_port = result.port;
        // Queued: the port is let go from the window, not from inside its own handler.
        connect(state_.serial_port.get(), &DevicePort::device_lost, this, &OrvalisWindow::on_device_lost,
            Qt::QueuedConnection);
        connect_button->setText(QStringLiteral("Disconnect"));
        QTimer::singleShot(LOAD_DELAY_AFTER_CONNECT_MS, this, &OrvalisWindow::load_config);
        return;
    }
    if (result.wants_access_advice()) {
        const QStringList lines = QStringList{result.message, QString()} + access_advice();
        message_box::warning(this, QStringLiteral("Connection Error"), lines.join(u'\n'), result.diagnosis);
    } else {
        message_box::warning(this, QStringLiteral("Connection Error"), result.message, result.diagnosis);
    }
}

void OrvalisWindow::disconnect_serial()
{
    show_disconnected(QStringLiteral("Disconnected"));
}

void OrvalisWindow::on_device_lost()
{
    if (!closed_ && state_.serial_port && !state_.serial_port->is_open())
        show_disconnected(QStringLiteral("Device disconnected"));
}

void OrvalisWindow::show_disconnected(const QString& status)
{
    // A port that closed itself when the device went is let go as well.
    if (state_.serial_port) {
        if (state_.serial_port->is_open())
            state_.serial_port->close();
        state_.serial_port.reset();
    }
    connect_button->setText(QStringLiteral("Connect"));
    status_label->setText(status);
}

void OrvalisWindow::on_scroll_direction_changed(int state)
{
    state_.scroll_direction = state == Qt::Checked ? -1 : 1;
}

void OrvalisWindow::load_config()
{
    if (!is_connected()) {
        status_label->setText(QStringLiteral("Error: Not connected to device"));
        return;
    }
    const exchange::LoadOutcome outcome = exchange::load_config(*state_.serial_port);
    if (const auto* loaded = std::get_if<exchange::Loaded>(&outcome)) {
        show_reply(loaded->reply.entries);
        status_label->setText(QStringLiteral("Configuration loaded successfully"));
    } else if (std::holds_alternative<exchange::NoReply>(outcome)) {
        status_label->setText(QStringLiteral("Error: No response from device"));
    } else {
        const QString text
            = QStringLiteral("Error loading config: %1").arg(std::get<exchange::PortFailure>(outcome).text);
        status_label->setText(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
}

void OrvalisWindow::save_config()
{
    if (!is_connected()) {
        status_label->setText(QStringLiteral("Error: Not connected to device"));
        message_box::warning(
            this, QStringLiteral("Error"), QStringLiteral("Not connected to any device. Please connect first."));
        return;
    }
    const exchange::SaveOutcome outcome = exchange::save_config(*state_.serial_port, current_configuration(),
        [this] { status_label->setText(QStringLiteral("Sending configuration...")); });
    if (std::holds_alternative<exchange::Acknowledged>(outcome)) {
        status_label->setText(QStringLiteral("Configuration saved successfully"));
        message_box::information(this, QStringLiteral("Success"), QStringLiteral("Configuration saved successfully."));
    } else if (std::holds_alternative<exchange::NoAcknowledgement>(outcome)) {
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

void OrvalisWindow::show_configuration(const protocol::ButtonActions& actions, std::optional<int> scroll_direction)
{
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        show_action(i, actions[std::size_t(i)]);
    if (scroll_direction)
        show_scroll_direction(*scroll_direction);
}

void OrvalisWindow::show_action(int index, const QString& action)
{
    state_.button_configs[index] = action;
    button_entries[index]->setText(action);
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
}
