// SPDX-License-Identifier: MIT
#include "picture/picture_painter.h"

#include "picture/action_labels.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace picture {

namespace {

// The drawing in units of one button's width.
constexpr double MARGIN = 0.25;
constexpr double BUTTON_GAP = 0.2;
constexpr double SCROLL_GAP = 0.4;
constexpr double SCROLL_WIDTH = 1.3;
// The widths add up to 6.8 units: two margins of 0.25, four buttons, three gaps of 0.2, the scroll
// gap of 0.4 and the scroll control's 1.3. The height is one button and two margins. ASPECT in the
// header is the same 6.8 / 1.5, so a change here must be carried over there, or the parts no
// longer fill the body evenly.
constexpr double HEIGHT = 1.5;

constexpr double NAME_HEIGHT = 0.2;
constexpr double ACTION_HEIGHT = 0.17;
constexpr double SMALL_HEIGHT = 0.15;
constexpr double PADDING = 0.07;

// The wheel of the scroll control, with an arrow for the way content moves
// when it is turned away from the user.
void paint_wheel(QPainter& painter, const QRectF& wheel, int scroll_direction, const QPalette& palette)
{
    painter.setPen(QPen(palette.color(QPalette::ButtonText), wheel.width() * 0.05));
    painter.setBrush(palette.color(QPalette::Button));
    painter.drawEllipse(wheel);
    const QPointF centre = wheel.center();
    const double reach = wheel.height() * 0.25;
    // y grows downwards, so -1 puts the tip above the centre and 1 puts it below. Any value other
    // than REVERSED_SCROLL gets the upward arrow.
    const double sign = scroll_direction == protocol::REVERSED_SCROLL ? 1.0 : -1.0;
    QPainterPath arrow;
    arrow.moveTo(centre.x() - reach, centre.y() - sign * reach * 0.4);
    arrow.lineTo(centre.x(), centre.y() + sign * reach);
    arrow.lineTo(centre.x() + reach, centre.y() - sign * reach * 0.4);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each sRGB channel is
// made linear first, then weighted by how bright the eye finds it. Alpha is ignored.
double luminance(const QColor& color)
{
    const auto channel
        = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// The WCAG contrast ratio, the same in either order of the colours: 1 for equal colours, 1.05 /
// 0.05 = 21 for black on white. The 0.05 also keeps the divisor above zero for black.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palette's text colour on `face`, unless it is hard to read there
// (Fusion's white on its light blue highlight is): then black or white,
// whichever reads better.
QColor readable_ink(const QColor& preferred, const QColor& face)
{
    // The ratio WCAG asks for text of normal size at level AA. The fallback below always reaches
    // it: the contrasts of black and of white with one face multiply to 21, so the better one is
    // at least 4.58.
    constexpr double READABLE = 4.5;
    if (contrast(preferred, face) >= READABLE)
        return preferred;
    return contrast(Qt::black, face) >= contrast(Qt::white, face) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

std::optional<int> PictureLayout::part_at(const QPointF& point) const
{
    // The caps do not overlap, so at most one can match; a point in a gap or on the margin belongs
    // to no part.
    for (int i = 0; i < PART_COUNT; ++i) {
        if (parts[std::size_t(i)].contains(point))
            return i;
    }
    return std::nullopt;
}

PictureLayout layout_in(const QRectF& area)
{
    // The smaller of the two is the height the drawing can have, and HEIGHT units make up that
    // height. An area of 680 by 300 allows 150, so a unit is 100 and the body is 680 by 150, with
    // 75 left free above and below.
    const double unit = std::min(area.width() / ASPECT, area.height()) / HEIGHT;
    const QSizeF size(unit * HEIGHT * ASPECT, unit * HEIGHT);
    PictureLayout layout;
    layout.body = QRectF(QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size);
    double x = layout.body.left() + MARGIN * unit;
    const double top = layout.body.top() + MARGIN * unit;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        layout.parts[std::size_t(i)] = QRectF(x, top, unit, unit);
        x += unit + BUTTON_GAP * unit;
    }
    // The loop has already added a button gap after the last button, so only the difference is
    // still due. With a unit of 100 and the body at 0, the buttons start at 25, 145, 265 and 385,
    // x leaves the loop at 505, and the scroll control runs from 525 to 655, a margin short of
    // 680.
    x += (SCROLL_GAP - BUTTON_GAP) * unit;
    layout.parts[SCROLL_PART] = QRectF(x, top, SCROLL_WIDTH * unit, unit);
    return layout;
}

QFont font_of_height(const QPainter& painter, double height, bool bold)
{
    QFont font = QGuiApplication::font();
    // Points from device units, at the device's own resolution: a pixel size
    // would be rounded to whole units.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // There are 72 points to the inch: 20 units at 96 dpi make 15 points. Qt refuses a point size
    // of zero or less, so very small drawings stop at 0.5.
    font.setPointSizeF(std::max(0.5, height * 72.0 / dpi));
    font.setBold(bold);
    return font;
}

DrawnText draw_fitted(QPainter& painter, int part, const QString& text, const QRectF& box, const QFont& font,
    const QColor& color, const QColor& background)
{
    // Measured for the painter's own device, since the same font has other widths in units at
    // another resolution.
    const QFontMetricsF metrics(font, painter.device());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    // elidedText gives the text back unchanged when it fits, so any difference means that
    // something was cut. Only the width is checked, not the height.
    DrawnText drawn{part, text, shown, box, font, color, background, shown != text};
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, drawn.shown);
    return drawn;
}

QList<DrawnText> draw_wrapped(QPainter& painter, int part, const QString& text, const QRectF& box, const QFont& font,
    const QColor& color, const QColor& background)
{
    const QFontMetricsF metrics(font, painter.device());
    const double line = metrics.lineSpacing();
    // One line is used when the text fits, and also when the box is too low for two.
    if (metrics.horizontalAdvance(text) <= box.width() || box.height() < 2 * line)
        return {draw_fitted(painter, part, text, box, font, color, background)};
    // The most words that fit on the first line.
    qsizetype split = -1;
    // Tries each blank in turn and keeps the last one whose left part still fits. If "Hello big"
    // fits but "Hello big world" does not, the split is at 9, giving "Hello big" and "world".
    for (qsizetype blank = text.indexOf(u' '); blank > 0; blank = text.indexOf(u' ', blank + 1)) {
        if (metrics.horizontalAdvance(text.left(blank)) > box.width())
            break;
        split = blank;
    }
    // Not even the first word fits, so there is no place to break and the text is cut on one line.
    if (split < 0)
        return {draw_fitted(painter, part, text, box, font, color, background)};
    // The first line ends at the box's centre and the second starts there, so the pair is centred.
    const QRectF first(box.left(), box.center().y() - line, box.width(), line);
    DrawnText top = draw_fitted(painter, part, text.left(split), first, font, color, background);
    DrawnText bottom
        = draw_fitted(painter, part, text.mid(split + 1), first.translated(0, line), font, color, background);
    // Both records carry the whole text and the same cut mark, so a caller can take either line
    // and offer the full text. The top line was chosen to fit; only the bottom one can lose
    // something.
    top.full = text;
    bottom.full = text;
    top.cut = bottom.cut;
    return {top, bottom};
}

Painted paint(QPainter& painter, const QRectF& area, const PictureModel& model, const QPalette& palette,
    std::optional<int> focused_part)
{
    Painted painted{layout_in(area), {}};
    const PictureLayout& layout = painted.layout;
    const double unit = layout.parts[0].width();
    // An empty area gives no unit to draw with. The return comes before save(), so there is
    // nothing to restore.
    if (unit <= 0)
        return painted;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The body; dashed in the highlight colour while something has arrived
    // that no button is set to.
    QPen body_pen(palette.color(QPalette::Dark), unit * 0.03);
    if (model.unmatched_lit) {
        body_pen = QPen(palette.color(QPalette::Highlight), unit * 0.07, Qt::DashLine);
        // Qt's default square caps would lengthen each dash at both ends and narrow the gaps of
        // this thick line.
        body_pen.setCapStyle(Qt::FlatCap);
    }
    painter.setPen(body_pen);
    painter.setBrush(palette.color(QPalette::Mid));
    // A pen is centred on its path, so half its width is taken off each side to keep the stroke
    // within the body.
    const double inset = body_pen.widthF() / 2;
    painter.drawRoundedRect(layout.body.adjusted(inset, inset, -inset, -inset), unit * 0.15, unit * 0.15);

    for (int i = 0; i < PART_COUNT; ++i) {
        const QRectF cap = layout.parts[std::size_t(i)];
        // The index is tested first because `lit` has no entry for the scroll control.
        const bool lit = i < protocol::BUTTON_COUNT && model.lit[std::size_t(i)];
        const QColor face = palette.color(lit ? QPalette::Highlight : QPalette::Button);
        const QColor ink = readable_ink(palette.color(lit ? QPalette::HighlightedText : QPalette::ButtonText), face);
        painter.setPen(QPen(lit ? ink : palette.color(QPalette::Dark), unit * (lit ? 0.05 : 0.02)));
        painter.setBrush(face);
        painter.drawRoundedRect(cap, unit * 0.08, unit * 0.08);

        const QRectF inner = cap.adjusted(unit * PADDING, unit * PADDING, -unit * PADDING, -unit * PADDING);
        if (i < protocol::BUTTON_COUNT) {
            // A name of blanks only counts as no name, and the action then gets the whole cap.
            const QString name = model.names[std::size_t(i)].trimmed();
            const QString action = action_label(model.actions[std::size_t(i)]);
            const QFont action_font = font_of_height(painter, unit * ACTION_HEIGHT);
            if (name.isEmpty()) {
                painted.texts.append(draw_wrapped(painter, i, action, inner, action_font, ink, face));
            } else {
                // In units, the inner box is 0.86 high: the name takes 0.1 to 0.4 of it and the
                // action 0.48 to 0.76, so the two never touch.
                const QRectF name_box(inner.left(), inner.top() + unit * 0.1, inner.width(), unit * 0.3);
                const QRectF action_box(inner.left(), inner.bottom() - unit * 0.38, inner.width(), unit * 0.28);
                painted.texts.append(draw_fitted(
                    painter, i, name, name_box, font_of_height(painter, unit * NAME_HEIGHT, true), ink, face));
                painted.texts.append(draw_fitted(painter, i, action, action_box, action_font, ink, face));
            }
        } else {
            const double wheel_size = unit * 0.42;
            // The wheel takes the top 0.42 units and the two lines of text follow at 0.44 and
            // 0.64, ending at 0.84 of the 0.86 available.
            const QRectF wheel(inner.center().x() - wheel_size / 2, inner.top(), wheel_size, wheel_size);
            paint_wheel(painter, wheel, model.scroll_direction, palette);
            const QFont small = font_of_height(painter, unit * SMALL_HEIGHT);
            const double line = unit * 0.2;
            const QRectF first(inner.left(), wheel.bottom() + unit * 0.02, inner.width(), line);
            painted.texts.append(
                draw_fitted(painter, i, scroll_direction_label(model.scroll_direction), first, small, ink, face));
            const QString second = model.shows_turns ? turns_label(model) : QStringLiteral("Scroll");
            painted.texts.append(draw_fitted(painter, i, second, first.translated(0, line), small, ink, face));
        }

        // An empty optional equals no index, so without focus no frame is drawn. The frame lies
        // 0.06 units outside the cap, well inside the 0.2 gap, so the next cap does not paint over
        // it.
        if (focused_part == i) {
            QPen focus(palette.color(QPalette::Highlight), unit * 0.04, Qt::DotLine);
            painter.setPen(focus);
            painter.setBrush(Qt::NoBrush);
            const double out = unit * 0.06;
            painter.drawRoundedRect(cap.adjusted(-out, -out, out, out), unit * 0.1, unit * 0.1);
        }
    }
    painter.restore();
    return painted;
}

} // namespace picture
