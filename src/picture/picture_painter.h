// SPDX-License-Identifier: MIT
#pragma once

// The drawing of the keyboard: its four buttons in a row and the scroll
// control beside them, painted with a QPainter in a palette's colours, so
// that it is sharp at any size and on any device (a widget, a PDF, an SVG,
// an image). A text too wide for its place is cut with an ellipsis, and the
// painter says which, so that a widget can offer the whole text.

#include "picture/picture_model.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

class QPainter;
class QPalette;

namespace picture {

// The parts of the drawing: the buttons 0 to 3, then the scroll control.
inline constexpr int SCROLL_PART = protocol::BUTTON_COUNT;
inline constexpr int PART_COUNT = protocol::BUTTON_COUNT + 1;

// Width to height of the drawing.
inline constexpr double ASPECT = 6.8 / 1.5;

struct PictureLayout {
    QRectF body;
    std::array<QRectF, PART_COUNT> parts; // each button's cap, then the scroll control

    // The part at `point`, if any.
    std::optional<int> part_at(const QPointF& point) const;
};

// The largest drawing of ASPECT that fits `area`, centred in it.
PictureLayout layout_in(const QRectF& area);

// One text as it was drawn: in full, as shown (with an ellipsis when cut),
// the box it had to fit, and its colours.
struct DrawnText {
    int part = 0;
    QString full;
    QString shown; // this line of it, when it took two
    QRectF box;
    QFont font;
    QColor color;
    QColor background;
    bool cut = false; // some of `full` is not shown

    bool elided() const { return cut; }
};

struct Painted {
    PictureLayout layout;
    QList<DrawnText> texts;
};

// Paints `model` into `area` (the drawing keeps its shape, centred).
// `focused_part` gets a focus frame. The background is left as it is.
Painted paint(QPainter& painter, const QRectF& area, const PictureModel& model, const QPalette& palette,
    std::optional<int> focused_part = std::nullopt);

// A font of the application's family whose line is `height` device units
// tall on the painter's device.
QFont font_of_height(const QPainter& painter, double height, bool bold = false);

// Draws `text` centred in `box`, cut with an ellipsis when it is wider, and
// returns what was drawn.
DrawnText draw_fitted(QPainter& painter, int part, const QString& text, const QRectF& box, const QFont& font,
    const QColor& color, const QColor& background);

// The same, on two lines centred in `box` when one is too narrow: broken
// between words, and only the second cut with an ellipsis. A line each.
QList<DrawnText> draw_wrapped(QPainter& painter, int part, const QString& text, const QRectF& box, const QFont& font,
    const QColor& color, const QColor& background);

} // namespace picture
