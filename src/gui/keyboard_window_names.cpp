// SPDX-License-Identifier: MIT
// The window's side of the buttons' names: Edit > Button Names..., the one
// writer of the names, and the names kept on this computer for a keyboard.
//
// What is kept, and when. The names shown belong to a keyboard, or to a file:
// - at the start, they are those kept for the remembered keyboard;
// - after a load from a keyboard, they are those kept for it; a keyboard with
//   none kept takes the names shown (the ones given before it was first
//   connected, say) and keeps them from then on;
// - after File > Open Configuration..., they are the file's, and nothing
//   is kept until the next load from a keyboard.
// While they belong to a keyboard, every change (the dialog, undo, redo) is
// kept for it at once. A keyboard without a USB identity (a built-in port, a
// pseudo-terminal) has nothing to keep them under: its names live only in the
// window and in files. Nothing of this is sent to the keyboard.

#include "gui/keyboard_window.h"

#include "device/remembered_names.h"
#include "gui/button_names_dialog.h"
#include "gui/edit_commands.h"
#include "keyboard/config_format.h"

#include <QLabel>
#include <QUndoStack>

void OrvalisWindow::edit_button_names()
{
    ButtonNamesDialog dialog(state_.button_names, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const protocol::ButtonNames after = dialog.names();
    if (after != state_.button_names)
        undo_stack_->push(new edit_commands::NamesChange(
            *this, {state_.button_names, names_keyboard_}, {after, names_keyboard_}, QStringLiteral("Rename Buttons")));
}

void OrvalisWindow::show_names(const protocol::ButtonNames& names)
{
    if (names == state_.button_names)
        return;
    state_.button_names = names;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        row_labels[i]->setToolTip(names[std::size_t(i)]);
    if (names_keyboard_)
        remembered_names::store(*names_keyboard_, names);
    Q_EMIT button_names_changed(names);
}

void OrvalisWindow::show_names(const protocol::ButtonNames& names, const std::optional<KeyboardIdentity>& keyboard)
{
    names_keyboard_ = keyboard;
    show_names(names);
}

protocol::ButtonNames OrvalisWindow::follow_names_of(const std::optional<KeyboardIdentity>& keyboard)
{
    if (!keyboard)
        return state_.button_names;
    const protocol::ButtonNames kept = remembered_names::load(*keyboard);
    if (config_format::any_name(kept))
        return kept;
    if (config_format::any_name(state_.button_names))
        remembered_names::store(*keyboard, state_.button_names);
    return state_.button_names;
}

// The names come last in the step, so that its undo takes them back first.
// Names that stay the same make no step of their own.
void OrvalisWindow::record_replacement(const KeyboardConfig& before, const protocol::ButtonNames& names,
    const std::optional<KeyboardIdentity>& keyboard, const QString& name)
{
    if (names == state_.button_names) {
        names_keyboard_ = keyboard;
        record_replacement(before, name);
        return;
    }
    undo_stack_->beginMacro(name);
    record_replacement(before, name);
    undo_stack_->push(
        new edit_commands::NamesChange(*this, {state_.button_names, names_keyboard_}, {names, keyboard}, name));
    undo_stack_->endMacro();
}
