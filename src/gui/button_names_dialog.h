// SPDX-License-Identifier: MIT
#pragma once

// Edit > Button Names...: a field for each button's own name. OK takes the
// names only when a configuration file can keep every one of them; a name it
// cannot is refused in a box that names the button, and its field takes the
// focus. The names go nowhere from here: the window applies them.

#include "keyboard/button_names.h"

#include <QDialog>
#include <QList>

class QLineEdit;

class ButtonNamesDialog : public QDialog {
    Q_OBJECT

public:
    explicit ButtonNamesDialog(const protocol::ButtonNames& names, QWidget* parent = nullptr);

    // What the fields hold.
    protocol::ButtonNames names() const;

    void accept() override;

private:
    QList<QLineEdit*> fields_; // Buttons 1 to 4
};
