#include "gui/window_style.h"

#include "gui/icon_file.h"

#include <QApplication>
#include <QGroupBox>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>
#include <initializer_list>

namespace {

const QString IMAGES = QStringLiteral(":/qt-project.org/styles/commonstyle/images/");

// Fusion's space between a group box's title and the top of its frame.
constexpr int GROUP_BOX_TOP_MARGIN = 3;
// The part of the frame picture at each edge that is not stretched.
constexpr QMargins GROUP_BOX_FRAME_EDGES(6, 6, 6, 6);

// The extension arrows come as files named by their width (toolbar-ext-h-8.png,
// toolbar-ext-h-16.png and so on), in the sizes Qt's resources hold.
QIcon icon_from_sized_files(const QString& prefix, std::initializer_list<int> widths)
{
    QIcon icon;
    for (int width : widths) {
        const QPixmap picture = read_png_file(IMAGES + prefix + QString::number(width) + QStringLiteral(".png"));
        if (picture.isNull())
            return {};
        icon.addPixmap(picture);
    }
    return icon;
}

} // namespace

WindowStyle::WindowStyle(QStyle* base)
    : QProxyStyle(base)
{
    fusion_ = baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
    if (fusion_)
        group_box_frame_ = read_png_file(IMAGES + QStringLiteral("fusion_groupbox.png"));
}

void WindowStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element == PE_FrameGroupBox && fusion_ && !group_box_frame_.isNull()) {
        // As Fusion: the frame starts below the title, unless the box has
        // neither a title nor a check box.
        int top = GROUP_BOX_TOP_MARGIN;
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        if (!box || box->isCheckable() || !box->title().isEmpty())
            top += std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height());
        qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), GROUP_BOX_FRAME_EDGES, group_box_frame_);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QIcon WindowStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (fusion_ && (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)) {
        const bool right_to_left = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const QIcon arrows = icon == SP_ToolBarVerticalExtensionButton
            ? icon_from_sized_files(QStringLiteral("toolbar-ext-v-"), {5, 10, 20})
            : icon_from_sized_files(
                right_to_left ? QStringLiteral("toolbar-ext-h-rtl-") : QStringLiteral("toolbar-ext-h-"), {8, 16, 32});
        if (!arrows.isNull())
            return arrows;
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

void install_window_style()
{
    QApplication::setStyle(new WindowStyle);
}
