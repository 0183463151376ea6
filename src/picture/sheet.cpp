// SPDX-License-Identifier: MIT
#include "picture/sheet.h"

#include "picture/action_labels.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cmath>

namespace picture {

namespace {

constexpr double MARGIN_MM = 15.0;
constexpr double ROW_MM = 8.0;
constexpr double LEGEND_GAP_MM = 6.0;
// It is no index of a part, so whoever reads SheetDrawn's texts can tell them apart.
constexpr int TEXT_PART = -1; // a text of the sheet, not of the drawing

struct Column {
    double left_mm;
    double width_mm;
};

// The widths 36, 52 and 92 add up to 180 mm, the page's 210 less both margins, so the table is as
// wide as the lines drawn under its rows.
constexpr std::array<Column, 3> COLUMNS{{{MARGIN_MM, 36.0}, {MARGIN_MM + 36.0, 52.0}, {MARGIN_MM + 88.0, 92.0}}};

QString format_error(const QString& path, const QString& reason)
{
    // Both values go into one arg() call, so a "%2" that happens to be in the path is not replaced
    // by the reason.
    return QStringLiteral("Cannot write the sheet to %1: %2").arg(path, reason);
}

// Writes into the open file and returns the bare reason of a failure, or an empty text. Committing
// or cancelling the file is left to write_sheet, which also puts the path into the message.
QString write_pdf(QSaveFile& file, const PictureModel& model)
{
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the painter's origin is the paper's corner, as paint_sheet expects; it
    // leaves its own margin.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(PDF_DOTS_PER_INCH);
    writer.setTitle(QStringLiteral("Keyboard sheet"));
    writer.setCreator(QStringLiteral("Orvalis"));
    QPainter painter;
    if (!painter.begin(&writer))
        return QStringLiteral("the PDF could not be started");
    paint_sheet(painter, model, PDF_DOTS_PER_INCH / 25.4);
    // Ending the painter completes the PDF, which must be in the file before write_sheet commits
    // it.
    painter.end();
    return {};
}

QString write_png(QSaveFile& file, const PictureModel& model)
{
    const double dots_per_mm = PNG_DOTS_PER_INCH / 25.4;
    // At 300 dpi a millimetre is about 11.81 dots, so the page is 2480 by 3508 pixels.
    QImage image(qRound(PAGE_WIDTH_MM * dots_per_mm), qRound(PAGE_HEIGHT_MM * dots_per_mm), QImage::Format_RGB32);
    // Set before painting: font_of_height reads the image's resolution to turn heights into
    // points, so a late change would give text of the wrong size. It is also stored in the PNG, so
    // that the sheet prints at real size.
    image.setDotsPerMeterX(qRound(dots_per_mm * 1000));
    image.setDotsPerMeterY(qRound(dots_per_mm * 1000));
    // A new QImage holds undefined pixels, and paint_sheet does not fill the page.
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished before the image is
        // written.
        QPainter painter(&image);
        paint_sheet(painter, model, dots_per_mm);
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image))
        return writer.errorString();
    return {};
}

} // namespace

QPalette sheet_palette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Mid, QColor(0xd8, 0xd8, 0xd8));
    palette.setColor(QPalette::Dark, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Highlight, Qt::black);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Lays the page out from top to bottom in millimetres, with `y` as the running position, and
// converts by `mm` only where something is drawn. It ends at about 164 mm of the page's 297. The
// result lists where things went and each text drawn.
SheetDrawn paint_sheet(QPainter& painter, const PictureModel& plain_model, double dots_per_mm)
{
    const auto mm = [dots_per_mm](double value) { return value * dots_per_mm; };
    const QPalette palette = sheet_palette();
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor paper = palette.color(QPalette::Window);
    // The tester's state has no place on paper.
    PictureModel model = model_of({}, plain_model.names, plain_model.scroll_direction);
    // Copied whole, as model_of takes a list of strings. The lit buttons and the turns keep their
    // defaults, so no button is drawn highlighted.
    model.actions = plain_model.actions;

    SheetDrawn drawn;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double text_width = PAGE_WIDTH_MM - 2 * MARGIN_MM;

    // Titles, table cells and notes are left-aligned, cut like the rest.
    const auto left_text = [&](const QString& content, double left_mm, double top_mm, double width_mm, double height_mm,
                               double font_mm, bool bold) {
        const QRectF box(mm(left_mm), mm(top_mm), mm(width_mm), mm(height_mm));
        const QFont font = font_of_height(painter, mm(font_mm), bold);
        const QFontMetricsF metrics(font, painter.device());
        DrawnText piece{
            TEXT_PART, content, metrics.elidedText(content, Qt::ElideRight, box.width()), box, font, ink, paper};
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.shown);
        drawn.texts.append(piece);
    };

    double y = MARGIN_MM;
    left_text(QStringLiteral("Orvalis keyboard: what each button does"), MARGIN_MM, y, text_width, 10, 6, true);
    y += 14;

    // The box gets the drawing's own proportions, about 180 by 39.7 mm, so paint fills it without
    // empty bands.
    const double drawing_height = text_width / ASPECT;
    drawn.drawing = QRectF(mm(MARGIN_MM), mm(y), mm(text_width), mm(drawing_height));
    const Painted picture = paint(painter, drawn.drawing, model, palette);
    drawn.texts.append(picture.texts);
    y += drawing_height + 8;

    // The table: a header, a row per button, the scroll direction.
    const auto row = [&](const std::array<QString, 3>& cells, bool bold) {
        // The text keeps 1.5 mm clear of the column on each side, hence 3 mm less width.
        for (std::size_t c = 0; c < COLUMNS.size(); ++c)
            left_text(cells[c], COLUMNS[c].left_mm + 1.5, y, COLUMNS[c].width_mm - 3, ROW_MM, 3.6, bold);
        // The row moves the shared `y` on, so the line lies below the text and the next row starts
        // there.
        y += ROW_MM;
        painter.setPen(QPen(palette.color(QPalette::Dark), mm(0.2)));
        painter.drawLine(QPointF(mm(MARGIN_MM), mm(y)), QPointF(mm(MARGIN_MM + text_width), mm(y)));
    };
    row({QStringLiteral("Button"), QStringLiteral("Name"), QStringLiteral("Action")}, true);
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        const QString name = model.names[std::size_t(i)].trimmed();
        const QString& action = model.actions[std::size_t(i)];
        // The table has room for the full wording; the drawing and the legends use the short
        // label.
        row({QStringLiteral("Button %1").arg(i + 1), name.isEmpty() ? QStringLiteral("-") : name,
                action.isEmpty() ? NO_ACTION_TEXT.toString() : action_label(action)},
            false);
    }
    row({QStringLiteral("Scroll direction"), QString(), scroll_direction_label(model.scroll_direction)}, false);
    y += 12;

    // The legends: a keycap's size each, with a dashed cut line around it.
    left_text(LEGEND_NOTE.toString(), MARGIN_MM, y, text_width, 7, 3.6, false);
    y += 9;
    QPen cut(palette.color(QPalette::Dark), mm(0.25), Qt::DashLine);
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        // The squares start at 15, 39, 63 and 87 mm, and the last ends at 105, well within the
        // page.
        const double left = MARGIN_MM + i * (LEGEND_MM + LEGEND_GAP_MM);
        const QRectF square(mm(left), mm(y), mm(LEGEND_MM), mm(LEGEND_MM));
        drawn.legends[std::size_t(i)] = square;
        // Set for each square, because the texts drawn in the one before leave their own pen
        // behind.
        painter.setPen(cut);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square);

        const QString name = model.names[std::size_t(i)].trimmed();
        const QString action = action_label(model.actions[std::size_t(i)]);
        const double inner = LEGEND_MM - 2;
        if (name.isEmpty()) {
            // The boxes stay 1 mm or more inside the 18 mm square, so that cutting along the line
            // does not touch the text. An action alone has 16 mm of height for two lines; with a
            // name, the name takes 3 to 9 mm and the action 10 to 15.
            drawn.texts.append(draw_wrapped(painter, i, action, QRectF(mm(left + 1), mm(y + 1), mm(inner), mm(16)),
                font_of_height(painter, mm(3.0)), ink, paper));
        } else {
            drawn.texts.append(draw_fitted(painter, i, name, QRectF(mm(left + 1), mm(y + 3), mm(inner), mm(6)),
                font_of_height(painter, mm(3.4), true), ink, paper));
            drawn.texts.append(draw_fitted(painter, i, action, QRectF(mm(left + 1), mm(y + 10), mm(inner), mm(5)),
                font_of_height(painter, mm(2.6)), ink, paper));
        }
    }
    painter.restore();
    return drawn;
}

bool is_sheet_suffix(const QString& suffix)
{
    return suffix == u"pdf" || suffix == u"svg" || suffix == u"png";
}

QString write_sheet(const QString& path, const PictureModel& model, SvgWriter svg_writer)
{
    // Only what follows the last dot counts, in any case: "keys.v2.PDF" gives "pdf".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!is_sheet_suffix(suffix))
        return QStringLiteral("The sheet's file name must end in .pdf, .svg or .png: %1").arg(path);
    if (suffix == u"svg") {
        if (!svg_writer)
            return format_error(path, QStringLiteral("SVG is not available"));
        // The SVG writer opens, saves and reports on the file by itself, so this comes before the
        // QSaveFile below and its message is passed on as it is.
        return svg_writer(path, model);
    }
    // QSaveFile writes to a temporary file, and the one at `path` is replaced only by commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return format_error(path, file.errorString());
    // The suffix was checked above and SVG has returned, so what is not PDF is PNG.
    const QString error = suffix == u"pdf" ? write_pdf(file, model) : write_png(file, model);
    if (!error.isEmpty()) {
        // Drops the half-written file and leaves an existing sheet at `path` untouched.
        file.cancelWriting();
        return format_error(path, error);
    }
    // Also fails when an earlier write to the file failed, such as on a full disk, so errors the
    // writers did not notice are caught here.
    if (!file.commit())
        return format_error(path, file.errorString());
    return {};
}

} // namespace picture
