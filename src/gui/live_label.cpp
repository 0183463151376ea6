// SPDX-License-Identifier: MIT
#include "gui/live_label.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// Qt's own interface for a label reports a static text; Qt 6.4 has no
// announcement call. A notification that is shown again is spoken.
class LiveLabelAccessible : public QAccessibleWidget {
public:
    explicit LiveLabelAccessible(LiveLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* label = static_cast<const LiveLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty())
            return label->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* live_label_factory(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String(LiveLabel::staticMetaObject.className()) && object && object->isWidgetType())
        return new LiveLabelAccessible(static_cast<LiveLabel*>(object));
    return nullptr;
}

// Installed before the first label is made, since Qt keeps the interface it
// first made for an object; returns the text unchanged.
const QString& with_factory_installed(const QString& text)
{
    static const bool installed = [] {
        QAccessible::installFactory(live_label_factory);
        return true;
    }();
    Q_UNUSED(installed);
    return text;
}

} // namespace

LiveLabel::LiveLabel(const QString& text, QWidget* parent)
    : QLabel(with_factory_installed(text), parent)
{
}

void LiveLabel::setText(const QString& text)
{
    QLabel::setText(text);
    if (!isVisible())
        return;
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
