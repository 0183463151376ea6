// SPDX-License-Identifier: MIT
#include "gui/button_names_dialog.h"

#include "gui/message_box.h"
#include "keyboard/config_format.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString TITLE = QStringLiteral("Button Names");

} // namespace

ButtonNamesDialog::ButtonNamesDialog(const protocol::ButtonNames& names, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(TITLE);
    auto* layout = new QVBoxLayout(this);

    auto* about = new QLabel(QStringLiteral("Your own name for each button, such as \"Mute\" or \"Copy\". Names stay "
                                            "on this computer and in configuration files; the keyboard never gets "
                                            "them."));
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* form = new QFormLayout;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        const int n = i + 1;
        // Index i counts from 0 while all visible text and object names count from 1: names[0]
        // fills name_field_1, labelled "Button 1:".
        auto* field = new QLineEdit(names[std::size_t(i)]);
        field->setObjectName(QStringLiteral("name_field_%1").arg(n));
        field->setAccessibleName(QStringLiteral("Name of Button %1").arg(n));
        field->setPlaceholderText(QStringLiteral("No name"));
        field->setClearButtonEnabled(true);
        // Appended in button order, so fields_[i] stays the field of names[i]; names() and
        // accept() both index by that.
        fields_.append(field);
        auto* label = new QLabel(QStringLiteral("Button &%1:").arg(n));
        // The buddy makes the label's mnemonic work: the digit after '&' moves the focus to this
        // field.
        label->setBuddy(field);
        form->addRow(label, field);
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK runs the check in accept() and may leave the dialog open; Cancel goes to reject() and
    // checks nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &ButtonNamesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ButtonNamesDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

protocol::ButtonNames ButtonNamesDialog::names() const
{
    protocol::ButtonNames names;
    // Each text is returned just as typed, blanks included, so accept() checks the same strings a
    // caller reads.
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        names[std::size_t(i)] = fields_[i]->text();
    return names;
}

void ButtonNamesDialog::accept()
{
    const protocol::ButtonNames shown = names();
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        // An empty problem means the name can be kept. The first one refused ends the loop, so a
        // single box appears per press of OK.
        const QString problem = config_format::name_problem(shown[std::size_t(i)]);
        if (problem.isEmpty())
            continue;
        // The problem follows "The name of Button 2" in the sentence, so its text has to read on
        // from there.
        message_box::warning(this, TITLE,
            QStringLiteral("The name of Button %1 %2. A configuration file cannot keep it as it is.")
                .arg(QString::number(i + 1), problem));
        fields_[i]->setFocus();
        fields_[i]->selectAll();
        // Returning before QDialog::accept() keeps the dialog open with everything typed still in
        // its fields.
        return;
    }
    QDialog::accept();
}
