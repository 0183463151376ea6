// SPDX-License-Identifier: MIT
// The window's side of the button editor: capturing a key, a combination or a
// string into a row, and the Presets menu.

#include "gui/keyboard_window.h"

#include "gui/edit_commands.h"
#include "gui/live_label.h"
#include "gui/styles.h"
#include "keyboard/key_names.h"
#include "keyboard/presets.h"

#include <QAction>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUndoStack>

namespace {

// The word a finished capture reports itself by: "Key set successfully".
QString capture_name(OrvalisWindow::CaptureMode mode)
{
    switch (mode) {
    case OrvalisWindow::CaptureMode::Key:
        return QStringLiteral("Key");
    case OrvalisWindow::CaptureMode::Combo:
        return QStringLiteral("Combo");
    case OrvalisWindow::CaptureMode::String:
        return QStringLiteral("String");
    }
    return {};
}

} // namespace

// What a finished and a cancelled capture share: every field back at rest and
// read-only, and no capture under way.
void OrvalisWindow::end_capture()
{
    for (QLineEdit* entry : std::as_const(button_entries)) {
        entry->setStyleSheet(styles::default_style);
        entry->setReadOnly(true);
    }
    state_.capture_mode.reset();
    state_.capture_index = -1;
    state_.pressed_keys.clear();
}

QString OrvalisWindow::qt_key_to_string(int key, const QString& text)
{
    return keys::qt_key_to_string(key, text);
}

void OrvalisWindow::start_capture_key(int index)
{
    state_.capture_mode = CaptureMode::Key;
    state_.capture_index = index;
    highlight_active_field(index);
    button_entries[index]->clear();
    status_label->announce_status(QStringLiteral("Press any key (ESC to cancel)..."));
    feed(connection_life::CaptureStarted{});
}

void OrvalisWindow::start_capture_combo(int index)
{
    state_.capture_mode = CaptureMode::Combo;
    state_.capture_index = index;
    state_.pressed_keys.clear();
    highlight_active_field(index);
    button_entries[index]->clear();
    status_label->announce_status(QStringLiteral("Press key combination and ENTER when done (ESC to cancel)..."));
    feed(connection_life::CaptureStarted{});
}

void OrvalisWindow::start_capture_string(int index)
{
    state_.capture_mode = CaptureMode::String;
    state_.capture_index = index;
    highlight_active_field(index);
    QLineEdit* entry = button_entries[index];
    entry->clear();
    entry->setReadOnly(false);
    entry->setFocus();
    status_label->announce_status(QStringLiteral("Type a string and press ENTER when done (ESC to cancel)..."));
    feed(connection_life::CaptureStarted{});
}

void OrvalisWindow::highlight_active_field(int index)
{
    for (QLineEdit* entry : std::as_const(button_entries))
        entry->setStyleSheet(styles::default_style);
    button_entries[index]->setStyleSheet(styles::active_style);
}

void OrvalisWindow::update_combo_display()
{
    if (state_.capture_mode != CaptureMode::Combo)
        return;
    QLineEdit* entry = button_entries[state_.capture_index];
    if (state_.pressed_keys.isEmpty())
        entry->clear();
    else
        entry->setText(keys::combine_keys(state_.pressed_keys));
}

void OrvalisWindow::finish_capture(CaptureMode capture_type)
{
    end_capture();
    status_label->announce_status(QStringLiteral("%1 set successfully").arg(capture_name(capture_type)));
    feed(connection_life::CaptureEnded{});
}

void OrvalisWindow::cancel_capture()
{
    if (!state_.capture_mode)
        return;
    end_capture();
    status_label->announce_status(QStringLiteral("Input cancelled"));
    feed(connection_life::CaptureEnded{});
}

void OrvalisWindow::show_presets(int index, QPushButton* button)
{
    // A fresh menu on every press; it goes when this call returns.
    QMenu menu(this);
    for (const presets::Preset& preset : presets::all()) {
        const QString label = preset.label.toString();
        if (preset.is_header()) {
            if (presets::separator_before(preset))
                menu.addSeparator();
            QAction* header = menu.addAction(label);
            header->setEnabled(false);
            QFont font = header->font();
            font.setBold(true);
            header->setFont(font);
            continue;
        }
        QAction* choice = menu.addAction(label);
        connect(choice, &QAction::triggered, this,
            [this, index, value = preset.action.toString()] { set_preset(index, value); });
    }
    menu.exec(button->mapToGlobal(button->rect().bottomLeft()));
}

// A step when the action changes; the same action is only shown again, as a
// capture's start cleared its field.
void OrvalisWindow::edit_action(int index, const QString& action, const QString& name)
{
    const QString before = state_.button_configs[index];
    if (action == before)
        show_action(index, action);
    else
        undo_stack_->push(new edit_commands::ActionChange(*this, index, before, action, name));
}

void OrvalisWindow::set_preset(int index, const QString& value)
{
    edit_action(index, value, QStringLiteral("Preset"));
    status_label->announce_status(
        QStringLiteral("Preset '%1' applied to Button %2").arg(value, QString::number(index + 1)));
}

// The toolkit offers each key press to the focused widget, and from there up
// to the window, as a shortcut override before it looks for a shortcut; an
// accepted override sends the press on as a key press instead. While a
// capture runs every key goes to it that way, shortcuts of menu entries
// included; only File > Exit keeps its shortcut.
bool OrvalisWindow::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && state_.capture_mode) {
        const auto* key_event = static_cast<QKeyEvent*>(event);
        if (key_event->keyCombination() != EXIT_SHORTCUT) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::event(event);
}

// With the Windows style the menu bar watches this window for a lone Alt:
// it arms itself on Alt's shortcut override and highlights File on the
// release, so that the next Space or Return opens the menu. During a capture
// Alt (and Meta, which it treats alike) is the capture's key, so its
// override stops here, before the menu bar's filter sees it.
bool OrvalisWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::ShortcutOverride && state_.capture_mode) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Alt || key == Qt::Key_Meta) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void OrvalisWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (state_.capture_mode == CaptureMode::Key) {
        if (key == Qt::Key_Escape) {
            cancel_capture();
        } else {
            edit_action(
                state_.capture_index, keys::qt_key_to_string(key, event->text()), capture_name(CaptureMode::Key));
            finish_capture(CaptureMode::Key);
        }
    } else if (state_.capture_mode == CaptureMode::Combo) {
        if (key == Qt::Key_Escape) {
            cancel_capture();
        } else if (key == Qt::Key_Return) {
            if (!state_.pressed_keys.isEmpty())
                edit_action(
                    state_.capture_index, keys::combine_keys(state_.pressed_keys), capture_name(CaptureMode::Combo));
            finish_capture(CaptureMode::Combo);
        } else {
            state_.pressed_keys.insert(keys::qt_key_to_string(key, event->text()));
            update_combo_display();
        }
    } else if (state_.capture_mode == CaptureMode::String) {
        if (key == Qt::Key_Escape) {
            cancel_capture();
        } else if (key == Qt::Key_Return) {
            edit_action(state_.capture_index, QStringLiteral("STR:") + button_entries[state_.capture_index]->text(),
                capture_name(CaptureMode::String));
            finish_capture(CaptureMode::String);
        }
    }
    QMainWindow::keyPressEvent(event);
}

void OrvalisWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (state_.capture_mode == CaptureMode::Combo) {
        state_.pressed_keys.remove(keys::qt_key_to_string(event->key(), event->text()));
        update_combo_display();
    }
    QMainWindow::keyReleaseEvent(event);
}
