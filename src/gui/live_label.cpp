// SPDX-License-Identifier: MIT
#include "gui/live_label.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>

namespace {

// One announcement: a text, kept as it was said.
class Announcement : public QObject {
    Q_OBJECT

public:
    Announcement(const QString& text, const QString& description, LiveLabel* label)
        : QObject(label)
        , text(text)
        , description(description)
    {
    }

    const QString text;
    const QString description;
};

QList<Announcement*> announcements_of(const QObject* label)
{
    return label->findChildren<Announcement*>(QString(), Qt::FindDirectChildrenOnly);
}

// A status bar's news is its own, in the window's tree: a screen reader reads
// it plainly, as the status bar speaking. Any other label's news stands alone,
// with no parent: Orca speaks a notification inside a dialog after the whole
// dialog, its title and every label in it, which in the button tester would
// come before each result.
bool keeps_news_in_tree(const LiveLabel* label)
{
    return label->accessible_role() == QAccessible::StatusBar;
}

class AnnouncementAccessible : public QAccessibleObject {
public:
    explicit AnnouncementAccessible(Announcement* announcement)
        : QAccessibleObject(announcement)
    {
    }

    QAccessible::Role role() const override { return QAccessible::Notification; }

    // Not drawn: the label shows the text. A screen reader that reads what
    // is on screen, such as the status bar on request, reads the label.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* announcement = static_cast<const Announcement*>(object());
        switch (kind) {
        case QAccessible::Name:
            return announcement->text;
        case QAccessible::Description:
            return announcement->description;
        default:
            return QString();
        }
    }

    // Where the label is: it is the label's news.
    QRect rect() const override
    {
        const QAccessibleInterface* label = QAccessible::queryAccessibleInterface(object()->parent());
        return label ? label->rect() : QRect();
    }

    QAccessibleInterface* parent() const override
    {
        auto* label = static_cast<LiveLabel*>(object()->parent());
        return keeps_news_in_tree(label) ? QAccessible::queryAccessibleInterface(label) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// Qt's own interface for a label has no children.
class LiveLabelAccessible : public QAccessibleWidget {
public:
    explicit LiveLabelAccessible(LiveLabel* label)
        : QAccessibleWidget(label, label->accessible_role())
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* label = static_cast<const LiveLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty())
            return label->text();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return int(news_in_tree().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<Announcement*> announcements = news_in_tree();
        if (index < 0 || index >= announcements.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(announcements.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(news_in_tree().indexOf(qobject_cast<Announcement*>(child->object())));
    }

private:
    QList<Announcement*> news_in_tree() const
    {
        const auto* label = static_cast<const LiveLabel*>(widget());
        return keeps_news_in_tree(label) ? announcements_of(label) : QList<Announcement*>();
    }
};

QAccessibleInterface* live_label_factory(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String(LiveLabel::staticMetaObject.className()) && object && object->isWidgetType())
        return new LiveLabelAccessible(static_cast<LiveLabel*>(object));
    if (class_name == QLatin1String(Announcement::staticMetaObject.className()))
        return new AnnouncementAccessible(static_cast<Announcement*>(object));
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

LiveLabel::LiveLabel(QAccessible::Role role, const QString& text, QWidget* parent)
    : QLabel(with_factory_installed(text), parent)
    , role_(role)
{
}

void LiveLabel::announce_status(const QString& text)
{
    QLabel::setText(text);
    announce(text, accessibleDescription());
}

void LiveLabel::announce(const QString& text, const QString& description)
{
    if (!isVisible())
        return;
    QList<Announcement*> kept = announcements_of(this);
    for (qsizetype i = 0; i + ANNOUNCEMENTS_KEPT <= kept.size(); ++i) {
        QAccessibleEvent gone(kept.at(i), QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        delete kept.at(i);
    }
    auto* announcement = new Announcement(text, description, this);
    QAccessibleEvent added(announcement, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&added);
    QAccessibleEvent shown(announcement, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

#include "live_label.moc"
