// SPDX-License-Identifier: MIT
// The print module: the system's print dialog, and the sheet printed at real
// size on the whole sheet of paper.

#include "picture/sheet.h"
#include "picture/sheet_module_text.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

extern "C" {

Q_DECL_EXPORT int orvalis_sheet_print(const OrvalisSheet* sheet, void* parent, char* error, size_t error_size)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("Keyboard sheet"));
    // Device coordinates from the paper's corner, so that millimetres on
    // the sheet are millimetres on paper.
    printer.setFullPage(true);
    QPrintDialog dialog(&printer, static_cast<QWidget*>(parent));
    dialog.setWindowTitle(QStringLiteral("Print Sheet"));
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    QPainter painter;
    if (!painter.begin(&printer)) {
        sheet_module::put_error(QStringLiteral("The printer could not be started."), error, error_size);
        return -1;
    }
    picture::paint_sheet(painter, sheet_module::model_from(*sheet), printer.resolution() / 25.4);
    painter.end();
    return 0;
}

} // extern "C"
