// SPDX-License-Identifier: MIT
#pragma once

// The sheet modules, loaded at first use from the program's own folder (or,
// for a program installed in the binary folder, from the private folder
// beside it). Qt Core only: orvalisctl links this, and nothing of Qt Gui
// until it writes a sheet.

#include "picture/picture_model.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QWidget;

namespace sheet_loader {

// Where the sheet modules are looked for, first to last.
QStringList module_folders(const QString& program_folder);

// A QGuiApplication for drawing, from the sheet module found beside
// `program_folder`; null, with `error` set, when the module cannot be loaded.
// No application object may exist while it is made.
std::unique_ptr<QCoreApplication> make_application(
    const QString& program_folder, int& argc, char** argv, QString* error);

// Writes the sheet of `model` to `path` (PDF, SVG or PNG by its suffix).
// Returns the error, or an empty text.
QString write(const picture::PictureModel& model, const QString& path);

enum class PrintOutcome { Printed, Cancelled, Failed };

// The print dialog over `parent`, then the sheet printed.
PrintOutcome print(const picture::PictureModel& model, QWidget* parent, QString* error);

} // namespace sheet_loader
