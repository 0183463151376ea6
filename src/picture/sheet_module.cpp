// SPDX-License-Identifier: MIT
// The sheet module: the application object for drawing, and sheets written
// to files, SVG included.

#include "picture/sheet.h"
#include "picture/sheet_module_text.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace {

QString write_svg(const QString& path, const picture::PictureModel& model)
{
    const double dots_per_mm = picture::SVG_DOTS_PER_INCH / 25.4;
    // At 96 dpi the page is 794 by 1123 units, rounded to whole ones.
    const QSize size(qRound(picture::PAGE_WIDTH_MM * dots_per_mm), qRound(picture::PAGE_HEIGHT_MM * dots_per_mm));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write the sheet to %1: %2").arg(path, file.errorString());
    {
        // The block ends the generator before commit(), while the file it writes to is still open.
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setResolution(picture::SVG_DOTS_PER_INCH);
        generator.setSize(size);
        // The view box equals the size, so one unit of the drawing is one unit of the painter.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(QStringLiteral("Keyboard sheet"));
        QPainter painter;
        if (!painter.begin(&generator)) {
            file.cancelWriting();
            return QStringLiteral("Cannot write the sheet to %1: the SVG could not be started").arg(path);
        }
        // An SVG has no background of its own and would show whatever lies behind it.
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        picture::paint_sheet(painter, model, dots_per_mm);
        painter.end();
    }
    if (!file.commit())
        return QStringLiteral("Cannot write the sheet to %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace

extern "C" {

Q_DECL_EXPORT void* orvalis_sheet_application(int* argc, char** argv)
{
    // Nothing is shown: drawing needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Cast before it becomes void*, since the loader casts back to QCoreApplication; the pointer
    // must be of the same type on both sides. The caller takes ownership.
    return static_cast<QCoreApplication*>(new QGuiApplication(*argc, argv));
}

Q_DECL_EXPORT int orvalis_sheet_write(const OrvalisSheet* sheet, const char* path, char* error, size_t error_size)
{
    // Here write_sheet gets its SVG writer, so that sheet.cpp itself does without Qt Svg.
    const QString message = picture::write_sheet(QString::fromUtf8(path), sheet_module::model_from(*sheet), &write_svg);
    if (message.isEmpty())
        return 0;
    sheet_module::put_error(message, error, error_size);
    return -1;
}

} // extern "C"
