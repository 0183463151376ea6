// SPDX-License-Identifier: MIT
#include "gui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace file_dialog {
namespace {

// Both dialog functions first ask the one process-wide interceptor held here; when it is set, its
// answer is returned and no dialog is built. Otherwise Qt's file dialog runs and blocks until it
// is closed.
Interceptor& interceptor()
{
    static Interceptor current;
    return current;
}

} // namespace

QString open_file_name(QWidget* parent, const QString& caption, const QString& filter)
{
    if (interceptor())
        return interceptor()(Asked{Kind::Open, caption, filter});
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& filter, const QString& default_suffix)
{
    // The answer is returned as it is: `default_suffix` is neither passed on nor added.
    if (interceptor())
        return interceptor()(Asked{Kind::Save, caption, filter});
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // With the suffix "txt", a chosen "layout" becomes "layout.txt", while "layout.cfg" stays.
    const QString chosen = dialog.selectedFiles().first();
    // A dialog of the desktop's own may leave the suffix to the program.
    if (QFileInfo(chosen).suffix().isEmpty())
        return chosen + u'.' + default_suffix;
    return chosen;
}

void set_interceptor(Interceptor replacement)
{
    // An empty function brings the real dialogs back.
    interceptor() = std::move(replacement);
}

} // namespace file_dialog
