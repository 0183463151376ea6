// SPDX-License-Identifier: MIT
// The window's side of configuration files: File > Open Configuration... and
// File > Save Configuration As....

#include "gui/keyboard_window.h"

#include "gui/file_dialog.h"
#include "gui/live_label.h"
#include "gui/message_box.h"
#include "keyboard/config_file.h"

#include <QFileInfo>
#include <QLabel>

namespace {

QString file_filter()
{
    return QStringLiteral("Orvalis configurations (*.%1)").arg(QLatin1String(config_format::EXTENSION));
}

} // namespace

void OrvalisWindow::open_configuration()
{
    const QString path = file_dialog::open_file_name(this, QStringLiteral("Open Configuration"), file_filter());
    if (!path.isEmpty())
        open_configuration_file(path);
}

// A file is shown as a load from the device shows it; nothing reaches the
// device until Save to KB. A file with any error changes nothing. Its names,
// none in a version 1 file, replace those shown, in the same step; they are
// the file's, not kept for the keyboard.
void OrvalisWindow::open_configuration_file(const QString& path)
{
    const QString step = QStringLiteral("Open Configuration");
    const config_format::ReadResult read = config_file::load(path);
    if (!read.config) {
        message_box::warning(this, step, read.error);
        return;
    }
    const KeyboardConfig before = current_configuration();
    show_configuration(read.config->actions, read.config->scroll_direction);
    record_replacement(before, read.names, std::nullopt, step);
    status_label->setText(QStringLiteral("Configuration opened from %1").arg(QFileInfo(path).fileName()));
}

void OrvalisWindow::save_configuration_as()
{
    save_to_file();
}

// True when the configuration was written to the file chosen.
bool OrvalisWindow::save_to_file()
{
    const QString path = file_dialog::save_file_name(
        this, QStringLiteral("Save Configuration As"), file_filter(), QLatin1String(config_format::EXTENSION));
    if (path.isEmpty())
        return false;
    const QString error = config_file::save(path, current_configuration(), state_.button_names);
    if (!error.isEmpty()) {
        message_box::warning(this, QStringLiteral("Save Configuration"), error);
        return false;
    }
    status_label->setText(QStringLiteral("Configuration saved to %1").arg(QFileInfo(path).fileName()));
    return true;
}
