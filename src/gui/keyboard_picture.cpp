// SPDX-License-Identifier: MIT
#include "gui/keyboard_picture.h"

#include "picture/action_labels.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace {

// Draws the keyboard from a model and offers its parts to screen readers. Painting, hit testing
// and accessible rectangles all take their geometry from the same drawing area, so they agree at
// each widget size. The factory gives the widget a group element, whose children are made on
// demand by part_interface and looked up by their stored ids. Changes of the model, the current
// part or the focus repaint the widget and send accessibility events. A paint also records which
// texts were cut, and the tooltips read them from there.
constexpr int MARGIN = 4;

// One part of the drawing for a screen reader: a button, or the scroll
// control. It has no QObject of its own; the widget keeps it registered and
// removes it when the widget goes.
class PartAccessible : public QAccessibleInterface {
public:
    PartAccessible(KeyboardPicture* picture, int part)
        : picture_(picture)
        , part_(part)
    {
    }

    // A screen reader may still hold this element when the widget is gone; the QPointer is null by
    // then, and the element reports itself invalid.
    bool isValid() const override { return !picture_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return picture_ ? picture_->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(picture_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        if (!picture_)
            return {};
        switch (type) {
        case QAccessible::Name:
            return picture_->spoken_text(part_);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!picture_)
            return {};
        // Rounded outwards to whole pixels, so the rectangle covers the part's edges. Only the
        // corner is mapped to the screen; the size stays as it is.
        const QRect local = picture_->part_rect(part_).toAlignedRect();
        return QRect(picture_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        // Part indexes below BUTTON_COUNT are the buttons, so a part's index is also its button's
        // index; what follows them is plain text.
        return part_ < protocol::BUTTON_COUNT ? QAccessible::Button : QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!picture_ || !picture_->isVisible()) {
            state.invisible = true;
            return state;
        }
        state.focusable = picture_->interactive();
        // Both conditions are needed: the widget keeps a current part even while the focus is
        // elsewhere.
        state.focused = picture_->hasFocus() && picture_->current_part() == part_;
        state.readOnly = true;
        return state;
    }

private:
    QPointer<KeyboardPicture> picture_;
    int part_;
};

// The drawing as a whole: a group whose children are its parts.
class KeyboardPictureAccessible : public QAccessibleWidget {
public:
    explicit KeyboardPictureAccessible(KeyboardPicture* picture)
        : QAccessibleWidget(picture, QAccessible::Grouping, QStringLiteral("Keyboard picture"))
    {
    }

    int childCount() const override { return picture::PART_COUNT; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= picture::PART_COUNT)
            return nullptr;
        return keyboard()->part_interface(index);
    }
    // Comparing pointers is enough, because part_interface returns the same registered element for
    // a part at each call. An element that is not a part gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < picture::PART_COUNT; ++i) {
            if (keyboard()->part_interface(i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Accessibility passes screen coordinates, while part_rect is in the widget's own.
        const QPointF local = keyboard()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < picture::PART_COUNT; ++i) {
            if (keyboard()->part_rect(i).contains(local))
                return keyboard()->part_interface(i);
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!keyboard()->hasFocus())
            return nullptr;
        return keyboard()->part_interface(keyboard()->current_part());
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            return QStringLiteral("Keyboard picture");
        return QAccessibleWidget::text(type);
    }

private:
    KeyboardPicture* keyboard() const { return static_cast<KeyboardPicture*>(widget()); }
};

// Qt asks its factories with the class names of an object, from its own class up through its
// bases. Returning null for other names lets Qt go on to its next factory. The name must stay
// equal to the widget's class name, or the parts vanish from screen readers.
QAccessibleInterface* picture_factory(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String("KeyboardPicture") && object && object->isWidgetType())
        return new KeyboardPictureAccessible(static_cast<KeyboardPicture*>(object));
    return nullptr;
}

} // namespace

KeyboardPicture::KeyboardPicture(QWidget* parent)
    : QWidget(parent)
{
    // A static's initializer runs once, so the factory is installed with the first picture and not
    // again with later ones.
    static const bool factory_installed = [] {
        QAccessible::installFactory(&picture_factory);
        return true;
    }();
    Q_UNUSED(factory_installed);
    setObjectName(QStringLiteral("keyboard_picture"));
    setFocusPolicy(Qt::NoFocus);
    // As tall as its usual width needs, whatever room the layout has: the
    // rows below it keep their height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

KeyboardPicture::~KeyboardPicture()
{
    // An id of 0 marks a part whose element was never asked for. The others are owned by Qt's
    // registry, which would keep them after the widget if they were not deleted here.
    for (QAccessible::Id id : part_ids_) {
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    }
}

void KeyboardPicture::set_model(const picture::PictureModel& model)
{
    if (model == model_)
        return;
    // The spoken texts come from the model, so the old ones must be taken before it is replaced. A
    // part whose text stays equal sends no event: if only button 2 changes, a screen reader is not
    // told about the others.
    std::array<QString, picture::PART_COUNT> before;
    for (int i = 0; i < picture::PART_COUNT; ++i)
        before[std::size_t(i)] = spoken_text(i);
    model_ = model;
    update();
    for (int i = 0; i < picture::PART_COUNT; ++i) {
        if (spoken_text(i) == before[std::size_t(i)])
            continue;
        QAccessibleEvent changed(part_interface(i), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void KeyboardPicture::set_interactive(bool interactive)
{
    interactive_ = interactive;
    setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
}

void KeyboardPicture::set_current_part(int part)
{
    // Indexes outside the range are ignored, not wrapped, and the key handler relies on it: Left
    // on part 0 asks for -1 and stays where it is.
    if (part < 0 || part >= picture::PART_COUNT || part == current_part_)
        return;
    current_part_ = part;
    update();
    announce_focus();
}

QRectF KeyboardPicture::drawing_area() const
{
    return QRectF(rect()).adjusted(MARGIN, MARGIN, -MARGIN, -MARGIN);
}

QRectF KeyboardPicture::part_rect(int part) const
{
    if (part < 0 || part >= picture::PART_COUNT)
        return {};
    return picture::layout_in(drawing_area()).parts[std::size_t(part)];
}

QString KeyboardPicture::cut_texts(int part) const
{
    if (part < 0 || part >= picture::PART_COUNT)
        return {};
    return cut_texts_[std::size_t(part)];
}

QString KeyboardPicture::spoken_text(int part) const
{
    if (part == picture::SCROLL_PART)
        return picture::spoken_scroll(model_);
    return picture::spoken_button(model_, part);
}

// Makes the element at the first call and keeps only its id; later calls look it up in Qt's
// registry. The index is not checked here, so callers must pass one from 0 to PART_COUNT - 1. The
// ids are mutable because const queries may be the first to need an element.
QAccessibleInterface* KeyboardPicture::part_interface(int part) const
{
    QAccessible::Id& id = part_ids_[std::size_t(part)];
    if (id == 0)
        id = QAccessible::registerAccessibleInterface(new PartAccessible(const_cast<KeyboardPicture*>(this), part));
    return QAccessible::accessibleInterface(id);
}

QSize KeyboardPicture::sizeHint() const
{
    return QSize(480, heightForWidth(480));
}

QSize KeyboardPicture::minimumSizeHint() const
{
    // The width may shrink to 240, but the height stays that of the 480 pixel hint, matching the
    // fixed vertical policy.
    return QSize(240, sizeHint().height());
}

int KeyboardPicture::heightForWidth(int width) const
{
    // The aspect ratio holds for the drawing without its margins, so they come off the width first
    // and go back onto the height: a width of 480 leaves 472 to divide by the ratio, and 8 is
    // added to the rounded result.
    return qRound((width - 2 * MARGIN) / picture::ASPECT) + 2 * MARGIN;
}

bool KeyboardPicture::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<int> part = picture::layout_in(drawing_area()).part_at(help->pos());
        const QString text = part ? cut_texts(*part) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            // An ignored tooltip event goes on to the parent widget, which may have a tip of its
            // own.
            event->ignore();
        } else {
            // The rectangle ties the tip to its part: it hides once the pointer leaves it.
            QToolTip::showText(help->globalPos(), text, this, part_rect(*part).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

void KeyboardPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const std::optional<int> focused = hasFocus() ? std::optional<int>(current_part_) : std::nullopt;
    const picture::Painted painted = picture::paint(painter, drawing_area(), model_, palette(), focused);
    // Collected afresh at each paint and written for every part, so a text that fits again after a
    // resize loses its tooltip. A part with two cut texts gets both, on separate lines.
    std::array<QStringList, picture::PART_COUNT> cut;
    for (const picture::DrawnText& text : painted.texts) {
        if (text.elided() && text.part >= 0 && text.part < picture::PART_COUNT)
            cut[std::size_t(text.part)].append(text.full);
    }
    for (int i = 0; i < picture::PART_COUNT; ++i)
        cut_texts_[std::size_t(i)] = cut[std::size_t(i)].join(u'\n');
}

void KeyboardPicture::keyPressEvent(QKeyEvent* event)
{
    if (!interactive_) {
        QWidget::keyPressEvent(event);
        return;
    }
    // In a right-to-left layout the arrows swap: from part 1, Left goes to part 2 and Right to
    // part 0.
    const bool backward = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        set_current_part(current_part_ + (backward ? 1 : -1));
        break;
    case Qt::Key_Right:
        set_current_part(current_part_ + (backward ? -1 : 1));
        break;
    case Qt::Key_Home:
        set_current_part(0);
        break;
    case Qt::Key_End:
        set_current_part(picture::PART_COUNT - 1);
        break;
    default:
        // Other keys, Tab among them, are left to the base class, and the return skips the accept
        // below, which would keep them from the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void KeyboardPicture::mousePressEvent(QMouseEvent* event)
{
    if (interactive_) {
        // A press between the parts finds none and leaves the current part alone.
        if (const std::optional<int> part = picture::layout_in(drawing_area()).part_at(event->position()))
            set_current_part(*part);
    }
    QWidget::mousePressEvent(event);
}

void KeyboardPicture::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
    // set_current_part says nothing while the focus is elsewhere, so the part is announced here,
    // when the focus arrives.
    announce_focus();
}

void KeyboardPicture::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void KeyboardPicture::announce_focus()
{
    if (!hasFocus())
        return;
    // The event names the part's element and not the widget, so a screen reader reads the button
    // or the scroll control instead of the whole picture.
    QAccessibleEvent focus(part_interface(current_part_), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}
