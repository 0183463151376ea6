// SPDX-License-Identifier: MIT
// The window's keyboard picture (View > Keyboard Picture) and its sheet
// (File > Print Sheet..., File > Export Sheet...).

#include "gui/keyboard_window.h"

#include "app/settings.h"

#include "gui/file_dialog.h"
#include "gui/keyboard_picture.h"
#include "gui/live_label.h"
#include "gui/message_box.h"
#include "picture/sheet.h"
#include "picture/sheet_loader.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

namespace {

// Read once in add_view_menu and written in show_keyboard_picture, so both sides have to use the
// same key. A missing key reads as false: the picture starts hidden.
const QString PICTURE_SETTING = QStringLiteral("view/keyboard_picture");

} // namespace

// Names reach the picture through the signal connected here, which show_names emits after storing
// them; actions and the scroll direction reach it through show_changes, which calls
// refresh_picture directly.
void OrvalisWindow::setup_picture_section(QBoxLayout* layout)
{
    // The picture is made when it is first asked for; its place is kept here.
    picture_slot = new QVBoxLayout;
    picture_slot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(picture_slot);
    connect(this, &OrvalisWindow::button_names_changed, this, &OrvalisWindow::refresh_picture);
}

void OrvalisWindow::add_sheet_actions(QMenu* file_menu)
{
    auto* print_action = new QAction(QStringLiteral("Print Sheet..."), this);
    print_action->setObjectName(QStringLiteral("print_sheet_action"));
    connect(print_action, &QAction::triggered, this, &OrvalisWindow::print_sheet);
    file_menu->addAction(print_action);
    auto* export_action = new QAction(QStringLiteral("Export Sheet..."), this);
    export_action->setObjectName(QStringLiteral("export_sheet_action"));
    connect(export_action, &QAction::triggered, this, &OrvalisWindow::export_sheet);
    file_menu->addAction(export_action);
}

// Needs picture_slot from setup_picture_section beforehand: when the setting is true, the picture
// is made and placed in that layout right here.
void OrvalisWindow::add_view_menu()
{
    QMenu* view_menu = menuBar()->addMenu(QStringLiteral("View"));
    picture_action = new QAction(QStringLiteral("Keyboard Picture"), this);
    picture_action->setObjectName(QStringLiteral("keyboard_picture_action"));
    picture_action->setCheckable(true);
    view_menu->addAction(picture_action);
    const bool shown = config::settings_store().value(PICTURE_SETTING, false).toBool();
    if (shown)
        show_keyboard_picture(true);
    // Connected after the stored state is applied, which ticks the action itself, so from here on
    // toggled stands for later changes.
    connect(picture_action, &QAction::toggled, this, &OrvalisWindow::show_keyboard_picture);
}

void OrvalisWindow::show_keyboard_picture(bool shown)
{
    // Coming from toggled, the tick already matches. On a direct call, as at the start, it may
    // not, and the blocker keeps setChecked from calling this method a second time through
    // toggled.
    if (picture_action->isChecked() != shown) {
        const QSignalBlocker quiet(picture_action);
        picture_action->setChecked(shown);
    }
    if (shown && !keyboard_picture) {
        keyboard_picture = new KeyboardPicture;
        keyboard_picture->set_interactive(true);
        // refresh_picture does nothing while there is no picture, so a new one has to be given the
        // current state here.
        keyboard_picture->set_model(picture_model());
        picture_slot->addWidget(keyboard_picture);
        // In the tab order, before the rows it shows.
        if (!button_entries.isEmpty())
            setTabOrder(keyboard_picture, button_entries.first());
    }
    // Hiding keeps the widget, and refresh_picture goes on updating it, so showing it again needs
    // no new model.
    if (keyboard_picture)
        keyboard_picture->setVisible(shown);
    // The window grows to make room for the picture where it must, so that
    // the rows keep their height.
    if (shown && height() < sizeHint().height())
        resize(width(), sizeHint().height());
    QSettings settings = config::settings_store();
    // Restoring a stored true at the start finds true and writes nothing.
    if (settings.value(PICTURE_SETTING, false).toBool() != shown)
        settings.setValue(PICTURE_SETTING, shown);
}

bool OrvalisWindow::keyboard_picture_shown() const
{
    // isHidden asks about the picture's own state; isVisible would also be false while the window
    // itself is not yet on screen.
    return keyboard_picture && !keyboard_picture->isHidden();
}

picture::PictureModel OrvalisWindow::picture_model() const
{
    // Built afresh from the window's state at each call, so the picture and both sheets include
    // edits not yet saved to the keyboard.
    return picture::model_of(state_.button_configs, button_names(), state_.scroll_direction);
}

void OrvalisWindow::refresh_picture()
{
    if (keyboard_picture)
        keyboard_picture->set_model(picture_model());
}

void OrvalisWindow::print_sheet()
{
    QString error;
    // Only Failed brings up a box; any other outcome ends quietly.
    if (sheet_loader::print(picture_model(), this, &error) == sheet_loader::PrintOutcome::Failed)
        message_box::warning(this, QStringLiteral("Print Sheet"), error);
}

void OrvalisWindow::export_sheet()
{
    const QString path = file_dialog::save_file_name(this, QStringLiteral("Export Sheet"),
        QStringLiteral("PDF (*.pdf);;SVG (*.svg);;PNG image (*.png)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    // PDF and PNG need nothing but Qt Gui, which the window has; only SVG
    // loads the sheet module, with Qt Svg.
    const bool svg = QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    // The path's last suffix decides, not the filter picked: "plan.SVG" goes to the loader,
    // "plan.svg.pdf" to write_sheet. Either way an empty string means success.
    const QString error
        = svg ? sheet_loader::write(picture_model(), path) : picture::write_sheet(path, picture_model(), nullptr);
    if (!error.isEmpty()) {
        message_box::warning(this, QStringLiteral("Export Sheet"), error);
        return;
    }
    status_label->announce_status(QStringLiteral("Sheet saved to %1").arg(QFileInfo(path).fileName()));
}
