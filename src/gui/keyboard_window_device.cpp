// The window's side of the device link: the port list, connecting on a
// worker thread, and the configuration exchange with the keyboard.

#include "gui/keyboard_window.h"

#include "device/port_list.h"
#include "device/serial_connection_thread.h"
#include "gui/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <exception>

namespace {

constexpr int NORMAL_READ_TIMEOUT_MS = 1000;
constexpr int EXCHANGE_READ_TIMEOUT_MS = 2000;
constexpr int LOAD_DELAY_AFTER_CONNECT_MS = 500;

}  // namespace

bool OrvalisWindow::is_connected() const
{
    return serial_port && serial_port->isOpen();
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

void OrvalisWindow::set_connect_button_action(bool connected)
{
    connect_button->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    connect_button->disconnect();
    if (connected)
        connect(connect_button, &QPushButton::clicked, this, &OrvalisWindow::disconnect_serial);
    else
        connect(connect_button, &QPushButton::clicked, this, &OrvalisWindow::connect_serial);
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
    // The worker lives until its thread has finished, even past the window:
    // an attempt still under way at exit neither delays nor disturbs it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void OrvalisWindow::on_connection_result(bool success, const QString& message, DevicePortHandle port)
{
    if (closed_)
        return;  // the window has gone; the handle's release closes the port
    connect_button->setEnabled(true);
    status_label->setText(message);

    if (success && port) {
        serial_port = std::move(port);
        set_connect_button_action(true);
        QTimer::singleShot(LOAD_DELAY_AFTER_CONNECT_MS, this, &OrvalisWindow::load_config);
        return;
    }
    if (message.contains(QStringLiteral("Permission denied"))) {
        const QStringList lines{
            message,
            QString(),
            QStringLiteral("Solutions:"),
            QStringLiteral("\u2022 Close other applications using this port"),
            QStringLiteral("\u2022 Run application as Administrator"),
            QStringLiteral("\u2022 Try a different COM port"),
            QStringLiteral("\u2022 Check if device is properly connected"),
        };
        message_box::warning(this, QStringLiteral("Connection Error"), lines.join(u'\n'));
    } else {
        message_box::warning(this, QStringLiteral("Connection Error"), message);
    }
}

void OrvalisWindow::disconnect_serial()
{
    // A port that closed itself when the device went is let go as well.
    if (serial_port) {
        if (serial_port->isOpen())
            serial_port->close();
        serial_port.reset();
    }
    set_connect_button_action(false);
    status_label->setText(QStringLiteral("Disconnected"));
}

void OrvalisWindow::on_scroll_direction_changed(int state)
{
    scroll_direction = state == Qt::Checked ? -1 : 1;
}

void OrvalisWindow::load_config()
{
    if (!is_connected()) {
        status_label->setText(QStringLiteral("Error: Not connected to device"));
        return;
    }
    try {
        serial_port->discard_pending_input();
        serial_port->set_read_timeout(EXCHANGE_READ_TIMEOUT_MS);
        serial_port->write_bytes(protocol::get_config_request());
        const QString reply = protocol::decode_reply(serial_port->read_line());
        serial_port->set_read_timeout(NORMAL_READ_TIMEOUT_MS);

        if (reply.isEmpty()) {
            status_label->setText(QStringLiteral("Error: No response from device"));
            return;
        }
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
            button_configs[i].clear();
            button_entries[i]->clear();
        }
        for (const protocol::ReplyEntry& entry : protocol::parse_config_reply(reply)) {
            if (const auto* button = std::get_if<protocol::ButtonEntry>(&entry)) {
                button_configs[button->index] = button->action;
                button_entries[button->index]->setText(button->action);
            } else {
                scroll_direction = std::get<protocol::ScrollEntry>(entry).value;
                // A change of the box runs on_scroll_direction_changed.
                scroll_checkbox->setChecked(scroll_direction == -1);
            }
        }
        status_label->setText(QStringLiteral("Configuration loaded successfully"));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Error loading config: %1").arg(failure_text(e));
        status_label->setText(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
}

void OrvalisWindow::save_config()
{
    if (!is_connected()) {
        status_label->setText(QStringLiteral("Error: Not connected to device"));
        message_box::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Not connected to any device. Please connect first."));
        return;
    }
    try {
        protocol::ButtonActions actions;
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
            actions[std::size_t(i)] = button_configs.value(i);
        const QByteArray line = protocol::set_config_request(actions, scroll_direction);

        serial_port->discard_pending_input();
        serial_port->set_read_timeout(EXCHANGE_READ_TIMEOUT_MS);
        status_label->setText(QStringLiteral("Sending configuration..."));
        serial_port->write_bytes(line);
        const QString reply = protocol::decode_reply(serial_port->read_line());
        serial_port->set_read_timeout(NORMAL_READ_TIMEOUT_MS);

        if (reply.isEmpty()) {
            status_label->setText(QStringLiteral("Error: No acknowledgement from device"));
            message_box::warning(this, QStringLiteral("Warning"), QStringLiteral("No acknowledgement received."));
            return;
        }
        status_label->setText(QStringLiteral("Configuration saved successfully"));
        message_box::information(this, QStringLiteral("Success"), QStringLiteral("Configuration saved successfully."));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Error saving config: %1").arg(failure_text(e));
        status_label->setText(text);
        message_box::critical(this, QStringLiteral("Error"), text);
    }
}
