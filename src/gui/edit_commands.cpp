// SPDX-License-Identifier: MIT
#include "gui/edit_commands.h"

#include "gui/keyboard_window.h"

namespace edit_commands {

// The command keeps a reference to the window, so the window must outlive it.
ActionChange::ActionChange(OrvalisWindow& window, int index, QString before, QString after, const QString& name)
    : window_(window)
    , index_(index)
    , before_(std::move(before))
    , after_(std::move(after))
{
    // The index counts from 0 and the text from 1: index 2 reads "for Button 3".
    setText(QStringLiteral("%1 for Button %2").arg(name).arg(index + 1));
}

void ActionChange::undo()
{
    window_.show_action(index_, before_);
}

void ActionChange::redo()
{
    // QUndoStack::push() calls redo() at once, so this also runs when the change is first made,
    // not only after an undo.
    window_.show_action(index_, after_);
}

ScrollChange::ScrollChange(OrvalisWindow& window, int before, int after)
    : window_(window)
    , before_(before)
    , after_(after)
{
    setText(QStringLiteral("Reverse Scroll Direction"));
}

void ScrollChange::undo()
{
    show(before_);
}

void ScrollChange::redo()
{
    show(after_);
}

void ScrollChange::show(int value)
{
    // Starts from what the window shows now and replaces the scroll direction alone, so the
    // command needs no copy of the other settings.
    KeyboardConfig shown = window_.current_configuration();
    shown.scroll_direction = value;
    window_.show_configuration(shown);
}

ConfigurationChange::ConfigurationChange(
    OrvalisWindow& window, KeyboardConfig before, KeyboardConfig after, const QString& name)
    : window_(window)
    , before_(std::move(before))
    , after_(std::move(after))
{
    setText(name);
}

void ConfigurationChange::undo()
{
    // Puts back the whole configuration, unlike ScrollChange, which carries a single value.
    window_.show_configuration(before_);
}

void ConfigurationChange::redo()
{
    window_.show_configuration(after_);
}

NamesChange::NamesChange(OrvalisWindow& window, Names before, Names after, const QString& name)
    : window_(window)
    , before_(std::move(before))
    , after_(std::move(after))
{
    setText(name);
}

void NamesChange::undo()
{
    // The names go back together with the keyboard stored beside them, which may differ between
    // before_ and after_.
    window_.show_names(before_.names, before_.keyboard);
}

void NamesChange::redo()
{
    window_.show_names(after_.names, after_.keyboard);
}

} // namespace edit_commands
