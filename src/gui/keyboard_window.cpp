// SPDX-License-Identifier: MIT
#include "gui/keyboard_window.h"

#include "analytics/tracker.h"
#include "app/settings.h"
#include "device/port_watcher.h"
#include "gui/button_tester_dialog.h"
#include "gui/footer.h"
#include "gui/icon_file.h"
#include "gui/live_label.h"
#include "gui/message_box.h"
#include "gui/privacy_dialog.h"
#include "gui/styles.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <limits>

namespace {

const QString CHANGED_TEXT = QStringLiteral("Changed, not on the keyboard yet");

// A device brings several events at once (and the system may still show a
// removed one for a moment): the list is made anew once they have settled.
constexpr int RELIST_DELAY_MS = 100;

// Qt hands the focus on when the focused widget is disabled. Connect is
// disabled while the port opens; a person at the keyboard, or listening to a
// screen reader, stays on it and hears it turn into Disconnect.
class FocusKeepingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool focusNextPrevChild(bool next) override
    {
        if (!isEnabled() && hasFocus())
            return true;
        return QPushButton::focusNextPrevChild(next);
    }
};

} // namespace

OrvalisWindow::OrvalisWindow(AnalyticsTracker* analytics_tracker)
    : QMainWindow(nullptr)
    , analytics(analytics_tracker)
    , undo_stack_(new QUndoStack(this))
{
    setup_ui();
    const std::optional<KeyboardIdentity> keyboard = remembered_keyboard::load();
    show_names(follow_names_of(keyboard), keyboard);
}

void OrvalisWindow::setup_ui()
{
    // "[*]" is where the title shows that the keyboard lacks changes; with
    // none it reads "Orvalis - Configuration".
    setWindowTitle(QStringLiteral("%1 - Configuration[*]").arg(QString::fromLatin1(config::APP_NAME)));
    setMinimumWidth(550);
    resize(550, 500);
    center_on_screen();
    load_icon();

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* main_layout = new QVBoxLayout(central);
    main_layout->setSpacing(10);
    main_layout->setContentsMargins(10, 10, 10, 10);

    // Made before the port section, whose port listing reports into it.
    // Widgets whose text changes have no accessible name of their own: a
    // screen reader reads their text, as Qt names them by it. Every new
    // status is spoken, wherever the focus is.
    status_label = new LiveLabel(QAccessible::StatusBar, QStringLiteral("Disconnected"));
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setAccessibleDescription(QStringLiteral("Status line"));

    setup_port_section(main_layout);
    setup_status_section(main_layout);
    setup_picture_section(main_layout);
    setup_button_section(main_layout);
    setup_options_section(main_layout);
    setup_action_buttons(main_layout);
    main_layout->addStretch();

    copyright_label = footer::make_copyright_label(16);
    copyright_label->setObjectName(QStringLiteral("copyright_label"));
    copyright_label->setAccessibleDescription(QStringLiteral("Footer"));
    main_layout->addWidget(copyright_label);

    setup_menu_bar();
    setFocusPolicy(Qt::StrongFocus);
}

// On Wayland the compositor places every window, and a client cannot move
// its own: there the window opens where the desktop puts it, and the move
// below has no effect (sway, a tiling compositor, fills the screen with it).
void OrvalisWindow::center_on_screen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void OrvalisWindow::load_icon()
{
    const QString path = QStringLiteral("keyboard_icon.ico");
    if (!QFileInfo::exists(path))
        return;
    try {
        setWindowIcon(load_icon_file(path));
    } catch (const std::exception& e) {
        std::printf("Error loading icon: %s\n", e.what());
        std::fflush(stdout);
    }
}

void OrvalisWindow::setup_port_section(QBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Serial Port Connection"));
    auto* row = new QHBoxLayout(group);
    auto* port_label = new QLabel(QStringLiteral("Select COM Port:"));
    row->addWidget(port_label);

    port_combo = new QComboBox;
    port_combo->setObjectName(QStringLiteral("port_combo"));
    port_combo->setMinimumWidth(120);
    // The label names the list for a screen reader; the list's own name is
    // the port it shows.
    port_label->setBuddy(port_combo);
    connect(port_combo, &QComboBox::currentIndexChanged, this, &OrvalisWindow::show_port_details);
    refresh_ports();
    row->addWidget(port_combo);

    relist_timer = new QTimer(this);
    relist_timer->setSingleShot(true);
    relist_timer->setInterval(RELIST_DELAY_MS);
    connect(relist_timer, &QTimer::timeout, this, &OrvalisWindow::on_ports_changed);
    port_watcher = new PortWatcher(this);
    connect(
        port_watcher, &PortWatcher::port_removed, this, [this](const QString& name) { removed_ports.insert(name); });
    connect(port_watcher, &PortWatcher::ports_changed, this, [this] {
        own_relist = false;
        relist_timer->start();
    });

    connect_button = new FocusKeepingButton(QStringLiteral("Connect"));
    connect_button->setObjectName(QStringLiteral("connect_button"));
    connect_button->setAccessibleDescription(QStringLiteral("Connects to the selected port, or disconnects"));
    connect(connect_button, &QPushButton::clicked, this, &OrvalisWindow::on_connect_button_clicked);
    row->addWidget(connect_button);

    // A symbol says nothing to a screen reader: this one has a name.
    auto* refresh_button = new QPushButton(QStringLiteral("\u21BB"));
    refresh_button->setObjectName(QStringLiteral("refresh_button"));
    refresh_button->setMaximumWidth(30);
    refresh_button->setAccessibleName(QStringLiteral("Refresh port list"));
    connect(refresh_button, &QPushButton::clicked, this, &OrvalisWindow::refresh_ports);
    row->addWidget(refresh_button);
    row->addStretch();

    layout->addWidget(group);
}

void OrvalisWindow::setup_status_section(QBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Status"));
    auto* row = new QHBoxLayout(group);
    status_label->setStyleSheet(styles::status_style);
    row->addWidget(status_label);
    row->addStretch();
    layout->addWidget(group);
}

void OrvalisWindow::setup_button_section(QBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Button Configuration"));
    auto* rows = new QVBoxLayout(group);
    button_entries.clear();
    change_marks.clear();
    row_labels.clear();

    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        const int n = i + 1;
        auto* row = new QHBoxLayout;

        auto* label = new QLabel(QStringLiteral("Button %1:").arg(n));
        label->setMinimumWidth(70);
        row_labels.append(label);
        row->addWidget(label);

        // Shown while the row's action is not on the keyboard; its place is
        // kept while hidden, so the row does not move when it comes.
        auto* mark = new QLabel(QStringLiteral("\u25CF"));
        mark->setObjectName(QStringLiteral("change_mark_%1").arg(n));
        mark->setStyleSheet(styles::change_mark_style);
        mark->setToolTip(CHANGED_TEXT);
        mark->setAccessibleName(CHANGED_TEXT);
        QSizePolicy keep_place = mark->sizePolicy();
        keep_place.setRetainSizeWhenHidden(true);
        mark->setSizePolicy(keep_place);
        mark->hide();
        change_marks.append(mark);
        row->addWidget(mark);

        auto* entry = new QLineEdit;
        entry->setMinimumWidth(140);
        entry->setReadOnly(true);
        entry->setStyleSheet(styles::default_style);
        // A field shows every character that a save sends (a line edit
        // keeps only 32767 unless told otherwise).
        entry->setMaxLength(std::numeric_limits<int>::max());
        // Every row has the same controls: their names say which row.
        entry->setObjectName(QStringLiteral("button_entry_%1").arg(n));
        entry->setAccessibleName(QStringLiteral("Button %1 action").arg(n));
        // Qt reports a field's first cursor position as a move of the caret
        // just before its focus, and Orca then takes the field as focused
        // without saying so; placed now, the caret does not move on Tab.
        entry->setCursorPosition(0);
        button_entries.append(entry);
        row->addWidget(entry);

        const auto add_button = [&](const QString& text, int max_width) {
            auto* button = new QPushButton(text);
            button->setObjectName(QStringLiteral("%1_button_%2").arg(text.toLower()).arg(n));
            button->setMaximumWidth(max_width);
            button->setAccessibleName(QStringLiteral("%1 for Button %2").arg(text).arg(n));
            row->addWidget(button);
            return button;
        };
        QPushButton* key = add_button(QStringLiteral("Key"), 40);
        QPushButton* combo = add_button(QStringLiteral("Combo"), 60);
        QPushButton* string = add_button(QStringLiteral("String"), 60);
        QPushButton* presets = add_button(QStringLiteral("Presets"), 70);

        connect(key, &QPushButton::clicked, this, [this, i] { start_capture_key(i); });
        connect(combo, &QPushButton::clicked, this, [this, i] { start_capture_combo(i); });
        connect(string, &QPushButton::clicked, this, [this, i] { start_capture_string(i); });
        connect(presets, &QPushButton::clicked, this, [this, i, presets] { show_presets(i, presets); });

        rows->addLayout(row);
    }
    layout->addWidget(group);
}

void OrvalisWindow::setup_options_section(QBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Device Options"));
    auto* column = new QVBoxLayout(group);
    scroll_checkbox = new QCheckBox(QStringLiteral("Reverse Scroll Direction"));
    scroll_checkbox->setObjectName(QStringLiteral("scroll_checkbox"));
    connect(scroll_checkbox, &QCheckBox::stateChanged, this, &OrvalisWindow::on_scroll_direction_changed);
    column->addWidget(scroll_checkbox);
    layout->addWidget(group);
}

void OrvalisWindow::setup_action_buttons(QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch();

    auto* load_button = new QPushButton(QStringLiteral("Load from KB"));
    load_button->setStyleSheet(styles::action_button_style);
    connect(load_button, &QPushButton::clicked, this, &OrvalisWindow::load_config);
    row->addWidget(load_button);

    row->addSpacing(20);

    auto* save_button = new QPushButton(QStringLiteral("Save to KB"));
    save_button->setStyleSheet(styles::action_button_style);
    connect(save_button, &QPushButton::clicked, this, &OrvalisWindow::save_config);
    row->addWidget(save_button);

    row->addStretch();
    layout->addLayout(row);
}

void OrvalisWindow::setup_menu_bar()
{
    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("File"));
    auto* open_action = new QAction(QStringLiteral("Open Configuration..."), this);
    open_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(open_action, &QAction::triggered, this, &OrvalisWindow::open_configuration);
    file_menu->addAction(open_action);
    auto* save_as_action = new QAction(QStringLiteral("Save Configuration As..."), this);
    save_as_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    connect(save_as_action, &QAction::triggered, this, &OrvalisWindow::save_configuration_as);
    file_menu->addAction(save_as_action);
    file_menu->addSeparator();
    add_sheet_actions(file_menu);
    file_menu->addSeparator();

    auto* exit_action = new QAction(QStringLiteral("Exit"), this);
    exit_action->setShortcut(QKeySequence(EXIT_SHORTCUT));
    connect(exit_action, &QAction::triggered, this, &QWidget::close);
    file_menu->addAction(exit_action);

    // Qt names the step in each entry ("Undo Combo for Button 2") and
    // disables it when there is none.
    QMenu* edit_menu = menuBar()->addMenu(QStringLiteral("Edit"));
    QAction* undo_action = undo_stack_->createUndoAction(this);
    undo_action->setObjectName(QStringLiteral("undo_action"));
    undo_action->setShortcuts(QKeySequence::Undo);
    edit_menu->addAction(undo_action);
    QAction* redo_action = undo_stack_->createRedoAction(this);
    redo_action->setObjectName(QStringLiteral("redo_action"));
    redo_action->setShortcuts(QKeySequence::Redo);
    edit_menu->addAction(redo_action);
    edit_menu->addSeparator();
    auto* names_action = new QAction(QStringLiteral("Button Names..."), this);
    names_action->setObjectName(QStringLiteral("button_names_action"));
    connect(names_action, &QAction::triggered, this, &OrvalisWindow::edit_button_names);
    edit_menu->addAction(names_action);

    add_view_menu();
    setup_profiles_menu();

    QMenu* keyboard_menu = menuBar()->addMenu(QStringLiteral("Keyboard"));
    auto* test_action = new QAction(QStringLiteral("Test Buttons..."), this);
    connect(test_action, &QAction::triggered, this, &OrvalisWindow::show_button_tester);
    keyboard_menu->addAction(test_action);

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("Help"));
    auto* about_action = new QAction(QStringLiteral("About"), this);
    connect(about_action, &QAction::triggered, this, &OrvalisWindow::show_about);
    help_menu->addAction(about_action);

    auto* privacy_action = new QAction(QStringLiteral("Privacy Settings"), this);
    connect(privacy_action, &QAction::triggered, this, &OrvalisWindow::show_privacy_settings);
    help_menu->addAction(privacy_action);

    // After the menu bar's own filter on this window, so that this one sees
    // a lone Alt first (the last filter installed runs first).
    installEventFilter(this);
}

void OrvalisWindow::show_about()
{
    message_box::about(this, QStringLiteral("About"),
        QStringLiteral("%1 v%2\n\nOrvalis configuration tool.")
            .arg(QString::fromLatin1(config::APP_NAME), QString::fromLatin1(config::APP_VERSION)));
}

// Needs no open port: the keyboard types into the computer like any keyboard.
void OrvalisWindow::show_button_tester()
{
    ButtonTesterDialog dialog(state_.button_configs, scroll_checkbox->isChecked(), this, button_names());
    dialog.exec();
}

void OrvalisWindow::show_privacy_settings()
{
    PrivacyDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.get_consent()) {
        analytics->enable_tracking();
        status_label->announce_status(QStringLiteral("Analytics enabled"));
    } else {
        analytics->disable_tracking();
        status_label->announce_status(QStringLiteral("Analytics disabled"));
    }
}

// With changes the keyboard does not have, the window asks first: save them
// (to the keyboard, or to a file when none is connected), throw them away,
// or go back. A save that fails keeps the window, with its changes.
// The question comes only for changes the keyboard does not have; while it
// is on screen nothing new starts on the wire. Its Save closes the window as
// soon as the keyboard (or the file) has the changes, with no further box.
void OrvalisWindow::closeEvent(QCloseEvent* event)
{
    if (!life_.closed)
        feed(connection_life::CloseAsked{has_unsaved_changes()});
    event->setAccepted(life_.closed);
}

void OrvalisWindow::ask_close()
{
    close_saves_to_keyboard = is_connected();
    const message_box::Answer answer = message_box::ask_save_discard_cancel(this, QStringLiteral("Unsaved Changes"),
        close_saves_to_keyboard
            ? QStringLiteral("The keyboard does not have your changes yet. Save them to the keyboard before closing?")
            : QStringLiteral("The keyboard does not have your changes yet, and no keyboard is connected. Save them "
                             "to a file before closing?"),
        close_saves_to_keyboard ? QStringLiteral("Save to KB") : QStringLiteral("Save to File..."));
    const connection_life::CloseAnswer close_answer = answer == message_box::Answer::Save
        ? connection_life::CloseAnswer::Save
        : answer == message_box::Answer::Discard ? connection_life::CloseAnswer::Discard
                                                 : connection_life::CloseAnswer::Cancel;
    feed(connection_life::CloseAnswered{close_answer, has_unsaved_changes()});
}
