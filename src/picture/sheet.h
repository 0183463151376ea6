// SPDX-License-Identifier: MIT
#pragma once

// The sheet to print or keep beside the keyboard: an A4 page with the
// drawing, a table of each button's name and action and the scroll
// direction, and a row of legends at a keycap's size with cut lines, drawn
// at real size on any device.

#include "picture/picture_painter.h"

#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <array>

class QPainter;

namespace picture {

inline constexpr double PAGE_WIDTH_MM = 210.0;
inline constexpr double PAGE_HEIGHT_MM = 297.0;
inline constexpr double LEGEND_MM = 18.0;
inline constexpr QStringView LEGEND_NOTE = u"Legends: 18 mm squares. Cut along the dashed lines.";

// The resolutions the files are written at.
inline constexpr int PDF_DOTS_PER_INCH = 1200;
inline constexpr int PNG_DOTS_PER_INCH = 300;
inline constexpr int SVG_DOTS_PER_INCH = 96;

struct SheetDrawn {
    QRectF drawing;
    std::array<QRectF, protocol::BUTTON_COUNT> legends; // each legend's cut line
    QList<DrawnText> texts;
};

// Black on white whatever the desktop's colours: paper.
QPalette sheet_palette();

// Paints the sheet from the device's origin, the page's top left corner,
// at `dots_per_mm` device units to the millimetre.
SheetDrawn paint_sheet(QPainter& painter, const PictureModel& model, double dots_per_mm);

// Writes the sheet to `path` as PDF, SVG or PNG, as its suffix says,
// replacing the file whole or not at all. Returns the error, or an empty
// text. SVG needs Qt Svg: it is written by write_svg_sheet, which the sheet
// module provides; without it, `svg_writer` is null and SVG is refused.
using SvgWriter = QString (*)(const QString& path, const PictureModel& model);
QString write_sheet(const QString& path, const PictureModel& model, SvgWriter svg_writer);

// The suffixes write_sheet takes, in lower case.
bool is_sheet_suffix(const QString& suffix);

} // namespace picture
