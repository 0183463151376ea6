#pragma once

// The configuration window: the hub that owns the configuration being edited,
// builds every widget and wires them to the device link, the key capture, the
// presets and the analytics.

#include "core/protocol.h"
#include "device/device_port.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class AnalyticsTracker;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SerialConnectionThread;

class OrvalisWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit OrvalisWindow(AnalyticsTracker* analytics_tracker);
    ~OrvalisWindow() override;

    // Window setup
    void setup_ui();
    void center_on_screen();
    void load_icon();
    void setup_port_section(QBoxLayout* layout);
    void setup_status_section(QBoxLayout* layout);
    void setup_button_section(QBoxLayout* layout);
    void setup_options_section(QBoxLayout* layout);
    void setup_action_buttons(QBoxLayout* layout);
    void setup_menu_bar();
    void show_about();
    void show_privacy_settings();

    // Serial connection
    void refresh_ports();
    void connect_serial();
    void disconnect_serial();
    void on_connection_result(bool success, const QString& message, DevicePortHandle port);

    // Configuration exchange
    void on_scroll_direction_changed(int state);
    void load_config();
    void save_config();

    // Key capture and presets
    static QString qt_key_to_string(int key, const QString& text);
    void start_capture_key(int index);
    void start_capture_combo(int index);
    void start_capture_string(int index);
    void highlight_active_field(int index);
    void update_combo_display();
    void finish_capture(const QString& capture_type);
    void cancel_capture();
    void show_presets(int index, QPushButton* button);
    void set_preset(int index, const QString& value);

    // State record
    AnalyticsTracker* const analytics;
    DevicePortHandle serial_port;
    std::optional<QString> capture_mode;  // "key", "combo" or "string"; empty when idle
    int capture_index = -1;
    QSet<QString> pressed_keys;
    QStringList button_configs;
    int scroll_direction = 1;

    // Widgets
    QLabel* status_label = nullptr;
    QComboBox* port_combo = nullptr;
    QPushButton* connect_button = nullptr;
    QList<QLineEdit*> button_entries;
    QCheckBox* scroll_checkbox = nullptr;
    QLabel* copyright_label = nullptr;
    QPointer<SerialConnectionThread> connection_thread;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool is_connected() const;
    void store_action(const QString& text);
    void set_connect_button_action(bool connected);

    // After the close, a late connection result is dropped, not stored.
    bool closed_ = false;
};
