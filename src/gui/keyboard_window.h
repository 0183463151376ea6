// SPDX-License-Identifier: MIT
#pragma once

// The configuration window: the hub that owns the configuration being edited,
// builds every widget and wires them to the device link, the key capture, the
// presets and the analytics.
//
// Only the window changes its state. Outside code reads it through state()
// and acts through the same operations that the window's buttons and menus
// run; tests find the widgets by their object names.

#include "app/profile_handover.h"
#include "device/connection_life.h"
#include "device/device_port.h"
#include "device/port_identity.h"
#include "device/port_list.h"
#include "device/serial_connection_thread.h"
#include "keyboard/button_names.h"
#include "keyboard/keyboard_config.h"
#include "keyboard/protocol.h"
#include "picture/picture_model.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class AnalyticsTracker;
class QAction;
class KeyboardPicture;
class LiveLabel;
class ProfileHandoverServer;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class PortWatcher;
class QUndoCommand;
class QUndoStack;

namespace device_access {
struct Offer;
}

class OrvalisWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class CaptureMode { Key, Combo, String };

    // The configuration being edited, the link to the device and the capture
    // under way.
    struct StateRecord {
        DevicePortHandle serial_port;
        std::optional<CaptureMode> capture_mode; // empty when no capture runs
        int capture_index = -1;
        QSet<QString> pressed_keys;
        QStringList button_configs = QStringList(protocol::BUTTON_COUNT);
        int scroll_direction = 1;
        // The user's own names, never sent to the keyboard.
        protocol::ButtonNames button_names{};
    };

    explicit OrvalisWindow(AnalyticsTracker* analytics_tracker);
    ~OrvalisWindow() override;

    const StateRecord& state() const { return state_; }
    AnalyticsTracker* tracker() const { return analytics; }
    bool is_connected() const;

    // What the window shows, as a save would send it.
    KeyboardConfig current_configuration() const;
    // The configuration the keyboard was last seen to hold: what the last
    // successful load showed, or what the last acknowledged save sent. Empty
    // until the first load after connecting; kept through a disconnect.
    const std::optional<KeyboardConfig>& keyboard_configuration() const { return keyboard_configuration_; }
    // True when the window shows changes the keyboard does not have: what it
    // shows differs from the keyboard's configuration above. Before any
    // configuration was read from a keyboard, it is measured against what
    // the window started with (four empty buttons, normal scrolling), so
    // edits made before connecting count as changes the keyboard does not
    // have, and an untouched window has none.
    bool has_unsaved_changes() const;
    // Edit > Undo and Edit > Redo: every change of what the window shows is
    // a step here.
    QUndoStack* undo_stack() const { return undo_stack_; }

    // The one writer of the configuration being edited: each puts a value
    // into the state record and shows it in its widget. A load, a file, a
    // preset and a capture all go through them.
    void show_configuration(const protocol::ButtonActions& actions, std::optional<int> scroll_direction);
    void show_action(int index, const QString& action);
    void show_scroll_direction(int value);
    // Exactly this configuration, as undo and redo bring one back: the
    // scroll value as it is, the box ticked exactly when it is -1.
    void show_configuration(const KeyboardConfig& config);

    // The buttons' names (keyboard_window_names.cpp). show_names is their one
    // writer; it keeps them on this computer while they are a keyboard's.
    const protocol::ButtonNames& button_names() const { return state_.button_names; }
    void show_names(const protocol::ButtonNames& names);
    // The keyboard the names shown belong to: none while they are a file's,
    // or when the keyboard has no identity to keep them under.
    const std::optional<KeyboardIdentity>& names_keyboard() const { return names_keyboard_; }
    // The names, and the keyboard they belong to, as undo and redo bring
    // them back.
    void show_names(const protocol::ButtonNames& names, const std::optional<KeyboardIdentity>& keyboard);

    // What the window's buttons and menus run.
    void refresh_ports();
    void connect_serial();
    void disconnect_serial();
    void load_config();
    void save_config();
    void open_configuration();
    void open_configuration_file(const QString& path);
    void save_configuration_as();
    void start_capture_key(int index);
    void start_capture_combo(int index);
    void start_capture_string(int index);
    void cancel_capture();
    void set_preset(int index, const QString& value);
    void show_about();
    void show_button_tester();
    void show_privacy_settings();
    // Edit > Button Names...: the dialog, and its change as one step.
    void edit_button_names();
    // The Profiles menu (keyboard_window_profiles.cpp).
    void save_as_profile();
    void apply_profile(const QString& name);
    void rename_profile();
    void delete_profile();
    // A profile handed over by the switcher: applied and written to the
    // keyboard only when the window has nothing unsaved.
    profile_handover::Reply take_handover(const QString& name);
    // View > Keyboard Picture (remembered), File > Print Sheet... and
    // File > Export Sheet...: the picture and the sheet of what the window
    // shows.
    void show_keyboard_picture(bool shown);
    bool keyboard_picture_shown() const;
    void print_sheet();
    void export_sheet();
    picture::PictureModel picture_model() const;

    static QString qt_key_to_string(int key, const QString& text);

    // File > Exit's shortcut, the one shortcut that acts during a capture.
    static constexpr QKeyCombination EXIT_SHORTCUT = Qt::CTRL | Qt::Key_Q;

Q_SIGNALS:
    // After show_names, with the names now shown.
    void button_names_changed(const protocol::ButtonNames& names);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_ui();
    void center_on_screen();
    void load_icon();
    void setup_port_section(QBoxLayout* layout);
    void setup_status_section(QBoxLayout* layout);
    void setup_button_section(QBoxLayout* layout);
    void setup_options_section(QBoxLayout* layout);
    void setup_action_buttons(QBoxLayout* layout);
    void setup_menu_bar();
    void setup_profiles_menu();
    void fill_profiles_menu();
    void start_handover_server();
    profile_handover::Reply write_handed_over(const QString& name);
    void setup_picture_section(QBoxLayout* layout);
    void add_sheet_actions(QMenu* file_menu);
    void add_view_menu();
    void refresh_picture();

    void on_connect_button_clicked();
    void on_connection_result(const ConnectionResult& result);
    void on_device_lost();
    // Hands an event to the connection's rules and carries out what they
    // decide; the one place where the connection's state changes.
    void feed(const connection_life::Event& event);
    void carry_out(const connection_life::Action& action);
    void start_attempt(const QString& port_name);
    void ask_close();
    // The Connection Error box, and access for the person at this computer
    // when that is what the port lacks (keyboard_window_access.cpp).
    void show_connection_error(const ConnectionResult& result, const PortInfo& port);
    void allow_access(const device_access::Offer& offer, const QString& port_name);
    void show_disconnected(const QString& status);
    void fill_port_list(bool keep_selection);
    void show_port_details();
    void on_ports_changed();
    void report_listing(bool plug_event);
    bool in_use_is_keyboard() const;
    bool load_from_keyboard(connection_life::LoadMode mode);
    void on_scroll_direction_changed(int state);
    // With `success_box` false, an acknowledged save shows no box.
    bool save_to_keyboard(bool success_box = true);
    bool save_to_file();
    void show_changes();
    void edit_action(int index, const QString& action, const QString& name);
    void record_replacement(const KeyboardConfig& before, const QString& name);

    void highlight_active_field(int index);
    void update_combo_display();
    void finish_capture(CaptureMode capture_type);
    void end_capture();
    void show_presets(int index, QPushButton* button);

    // The names to show for `keyboard`: those kept for it, or, when it has
    // none, those shown now, which it then keeps. At the start and with each
    // load from a keyboard.
    protocol::ButtonNames follow_names_of(const std::optional<KeyboardIdentity>& keyboard);
    // record_replacement, with the names shown replaced by `names`, which
    // belong to `keyboard`, in the same step.
    void record_replacement(const KeyboardConfig& before, const protocol::ButtonNames& names,
        const std::optional<KeyboardIdentity>& keyboard, const QString& name);

    QList<QLabel*> row_labels; // "Button 1:" to "Button 4:", whose tooltips are the names
    std::optional<KeyboardIdentity> names_keyboard_;

    AnalyticsTracker* const analytics;
    StateRecord state_;

    LiveLabel* status_label = nullptr;
    QComboBox* port_combo = nullptr;
    QPushButton* connect_button = nullptr;
    QList<QLineEdit*> button_entries;
    QList<QLabel*> change_marks; // beside button_entries, shown while a row is changed
    QCheckBox* scroll_checkbox = nullptr;
    QLabel* copyright_label = nullptr;
    QBoxLayout* picture_slot = nullptr; // where the keyboard picture goes, above the rows
    KeyboardPicture* keyboard_picture = nullptr; // made when first shown
    QAction* picture_action = nullptr;
    QPointer<SerialConnectionThread> connection_thread;

    // The ports as listed, in the list's order, and what was listed of the
    // port being opened or in use.
    QList<PortInfo> listed_ports;
    std::optional<PortInfo> port_in_use;
    // Plug events re-list the ports once the burst they come in is over;
    // the ports removed in the burst are kept for that listing.
    PortWatcher* port_watcher = nullptr;
    QTimer* relist_timer = nullptr;
    QSet<QString> removed_ports;
    bool own_relist = false; // the listing due was asked for by the rules, not by a plug event
    QUndoStack* undo_stack_ = nullptr;
    std::optional<KeyboardConfig> keyboard_configuration_;
    QMenu* profiles_menu = nullptr;
    ProfileHandoverServer* handover_server = nullptr;

    // The connection's state, changed by feed() alone.
    connection_life::State life_;
    // The attempt's result while its event is fed: the port is the window's
    // only when the rules take it.
    const ConnectionResult* arriving_result = nullptr;
    bool close_saves_to_keyboard = false; // what the close question's Save offered
};
