// SPDX-License-Identifier: MIT
#pragma once

// The steps of Edit > Undo and Edit > Redo, one type per kind of change:
// one button's action, the scroll direction, a whole configuration replaced
// by a load or a file, and the buttons' names. Each holds what was shown
// before and after and brings either back through the window's writers, so
// the state record and the widgets stay together. Nothing is sent to the
// keyboard.
//
// A step is pushed once its change is shown, or to show it: doing it again
// shows what is shown already.

#include "device/port_identity.h"
#include "keyboard/button_names.h"
#include "keyboard/keyboard_config.h"

#include <QString>
#include <QUndoCommand>

class OrvalisWindow;

namespace edit_commands {

// One button's action, from a finished capture or a preset. `name` says
// what set it, as the row's button does: "Combo", "Preset".
class ActionChange : public QUndoCommand {
public:
    ActionChange(OrvalisWindow& window, int index, QString before, QString after, const QString& name);
    void undo() override;
    void redo() override;

private:
    OrvalisWindow& window_;
    const int index_;
    const QString before_;
    const QString after_;
};

// The Reverse Scroll Direction box ticked or unticked. The value before is
// kept as it was, even one other than 1 and -1 that a load brought.
class ScrollChange : public QUndoCommand {
public:
    ScrollChange(OrvalisWindow& window, int before, int after);
    void undo() override;
    void redo() override;

private:
    void show(int value);

    OrvalisWindow& window_;
    const int before_;
    const int after_;
};

// Everything shown replaced at once: Load from KB, a load after connecting,
// Open Configuration. `name` is the operation's.
class ConfigurationChange : public QUndoCommand {
public:
    ConfigurationChange(OrvalisWindow& window, KeyboardConfig before, KeyboardConfig after, const QString& name);
    void undo() override;
    void redo() override;

private:
    OrvalisWindow& window_;
    const KeyboardConfig before_;
    const KeyboardConfig after_;
};

// The buttons' names, all four at once, and the keyboard they belong to
// (none for a file's): Edit > Button Names..., a file's names, a keyboard's
// names kept on this computer. `name` is the step's.
class NamesChange : public QUndoCommand {
public:
    struct Names {
        protocol::ButtonNames names;
        std::optional<KeyboardIdentity> keyboard;
    };
    NamesChange(OrvalisWindow& window, Names before, Names after, const QString& name);
    void undo() override;
    void redo() override;

private:
    OrvalisWindow& window_;
    const Names before_;
    const Names after_;
};

} // namespace edit_commands
