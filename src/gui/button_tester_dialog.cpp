// SPDX-License-Identifier: MIT
#include "gui/button_tester_dialog.h"

#include "gui/key_state.h"
#include "gui/keyboard_picture.h"
#include "gui/live_label.h"
#include "keyboard/keyboard_config.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int LOG_LINES_SHOWN = 8;

// A label that takes no focus, so that every key goes to the dialog.
QLabel* make_label(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A label that takes no focus and whose every new text is spoken: a result.
LiveLabel* make_live_label(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new LiveLabel(QAccessible::StaticText, text, parent);
    label->setObjectName(name);
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A result is spoken when it changes; the same text again would be
// announced again, as no news.
void set_text(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void set_text(LiveLabel* label, const QString& text)
{
    if (label->text() != text)
        label->announce_status(text);
}

} // namespace

ButtonTesterDialog::ButtonTesterDialog(
    const QStringList& button_configs, bool reverse_scroll, QWidget* parent, const protocol::ButtonNames& names)
    : QDialog(parent)
    , tester_(button_configs)
{
    clock_.start();
    string_end_.setSingleShot(true);
    string_end_.setInterval(STRING_END_DELAY_MS);
    connect(&string_end_, &QTimer::timeout, this, [this] {
        light_up(tester_.finish_string());
        show_results();
    });
    // Precise, so that the hold is never cut short: a coarse timer may fire
    // a twentieth early.
    leave_hold_.setTimerType(Qt::PreciseTimer);
    leave_hold_.setSingleShot(true);
    leave_hold_.setInterval(LEAVE_HOLD_MS);
    connect(&leave_hold_, &QTimer::timeout, this, [this] {
        // Down for the whole second, unless the window system says it was
        // let go and the release is still on its way.
        if (key_is_down(hold_key_.first, hold_key_.second) != false)
            accept();
    });
    hold_release_.setTimerType(Qt::PreciseTimer);
    hold_release_.setSingleShot(true);
    hold_release_.setInterval(HOLD_RELEASE_GRACE_MS);
    connect(&hold_release_, &QTimer::timeout, &leave_hold_, &QTimer::stop);
    setup_ui(reverse_scroll);

    picture::PictureModel model = picture::model_of(
        button_configs, names, reverse_scroll ? protocol::REVERSED_SCROLL : protocol::NORMAL_SCROLL);
    model.shows_turns = true;
    picture_->set_model(model);
}

void ButtonTesterDialog::setup_ui(bool reverse_scroll)
{
    setWindowTitle(QStringLiteral("Test Buttons"));
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(520);

    const QString way_out = QStringLiteral("To close this window without a mouse, hold down Escape for a second.");
    setAccessibleDescription(way_out);

    auto* layout = new QVBoxLayout(this);
    auto* instructions
        = make_label(QStringLiteral("Press each button of the keyboard and turn its scroll control. ") + way_out,
            QStringLiteral("instructions"), this);
    instructions->setWordWrap(true);
    layout->addWidget(instructions);

    // The keyboard as a picture: what arrives lights up there too. It takes
    // no focus, as nothing here does.
    picture_ = new KeyboardPicture(this);
    picture_->setObjectName(QStringLiteral("tester_picture"));
    layout->addWidget(picture_);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(2, 1);
    int grid_row = 0;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        const int n = i + 1;
        const QString action = tester_.button_actions()[i];
        grid->addWidget(
            make_label(QStringLiteral("Button %1:").arg(n), QStringLiteral("button_%1").arg(n), this), grid_row, 0);
        QLabel* action_label = make_label(
            action.isEmpty() ? QStringLiteral("No action set") : action, QStringLiteral("action_%1").arg(n), this);
        action_label->setTextFormat(Qt::PlainText);
        action_label->setAccessibleDescription(QStringLiteral("Action of Button %1").arg(n));
        grid->addWidget(action_label, grid_row, 1);

        // Named by its text, which a screen reader speaks on each change;
        // the description says whose result it is.
        LiveLabel* result = make_live_label(tester_.result_text(i), QStringLiteral("result_%1").arg(n), this);
        result->setTextFormat(Qt::PlainText);
        result->setAccessibleDescription(QStringLiteral("Result for Button %1").arg(n));
        grid->addWidget(result, grid_row, 2);
        result_labels_.append(result);
        ++grid_row;

        if (ButtonTester::desktop_may_take(action)) {
            QLabel* note
                = make_label(ButtonTester::desktop_note(action), QStringLiteral("desktop_note_%1").arg(n), this);
            note->setTextFormat(Qt::PlainText);
            note->setAccessibleDescription(QStringLiteral("Note on Button %1").arg(n));
            note->setStyleSheet(QStringLiteral("color: #8a5a00;"));
            grid->addWidget(note, grid_row, 1, 1, 2);
            ++grid_row;
        }
    }

    grid->addWidget(make_label(QStringLiteral("Scroll control:"), QStringLiteral("scroll"), this), grid_row, 0);
    grid->addWidget(make_label(reverse_scroll ? QStringLiteral("Reverse Scroll Direction is ticked")
                                              : QStringLiteral("Reverse Scroll Direction is not ticked"),
                        QStringLiteral("scroll_direction"), this),
        grid_row, 1);
    scroll_label_ = make_live_label(tester_.scroll_text(), QStringLiteral("scroll_result"), this);
    scroll_label_->setAccessibleDescription(QStringLiteral("Result for the scroll control"));
    grid->addWidget(scroll_label_, grid_row, 2);
    layout->addLayout(grid);

    unmatched_label_ = make_label(QString(), QStringLiteral("unmatched"), this);
    unmatched_label_->setTextFormat(Qt::PlainText);
    unmatched_label_->setAccessibleDescription(QStringLiteral("Received actions that no button is set to"));
    unmatched_label_->setWordWrap(true);
    unmatched_label_->hide();
    layout->addWidget(unmatched_label_);

    layout->addWidget(make_label(
        QStringLiteral("Received, with the time since the event before:"), QStringLiteral("log_heading"), this));
    log_view_ = new QPlainTextEdit(this);
    log_view_->setObjectName(QStringLiteral("event_log"));
    log_view_->setAccessibleName(QStringLiteral("Received events"));
    log_view_->setReadOnly(true);
    log_view_->setFocusPolicy(Qt::NoFocus);
    log_view_->setMaximumBlockCount(ButtonTester::LOG_LENGTH);
    log_view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    log_view_->setFixedHeight(log_view_->fontMetrics().lineSpacing() * LOG_LINES_SHOWN
        + 2 * (log_view_->frameWidth() + static_cast<int>(log_view_->document()->documentMargin())));
    // A wheel turned over the log is the scroll control being tested.
    log_view_->viewport()->installEventFilter(this);
    layout->addWidget(log_view_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    close_button->setObjectName(QStringLiteral("close_button"));
    close_button->setFocusPolicy(Qt::NoFocus);
    close_button->setAutoDefault(false);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
}

bool ButtonTesterDialog::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so that no shortcut acts and the key comes as a press.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // Straight to the handler: QWidget::event would move the focus on
        // Tab, and QDialog would close on Escape or press a button on Return.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::KeyRelease:
        keyReleaseEvent(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::WindowDeactivate:
        // Keys released elsewhere never come back here.
        tester_.release_all();
        leave_hold_.stop();
        hold_release_.stop();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

bool ButtonTesterDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

qint64 ButtonTesterDialog::time_of(quint64 timestamp) const
{
    // The window system's own time of the event, when it gives one, is
    // unaffected by how long this program took to get to the event.
    return timestamp != 0 ? static_cast<qint64>(timestamp) : clock_.elapsed();
}

void ButtonTesterDialog::keyPressEvent(QKeyEvent* event)
{
    // A held key repeats as further presses (and, on X11, releases): a press
    // of Escape starts the hold unless one is under way, and a press right
    // after a release goes on with it.
    if (event->key() == Qt::Key_Escape) {
        if (hold_release_.isActive()) {
            hold_release_.stop();
        } else if (!leave_hold_.isActive()) {
            hold_key_ = {event->nativeScanCode(), event->nativeVirtualKey()};
            leave_hold_.start();
        }
    }
    light_up(tester_.key_press({event->key(), event->text(), time_of(event->timestamp()), event->isAutoRepeat()}));
    if (tester_.typing_string())
        string_end_.start();
    show_results();
    event->accept();
}

void ButtonTesterDialog::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && leave_hold_.isActive()) {
        // The window system knows whether the finger is still on the key;
        // where it does not tell, a release that no press follows at once.
        const std::optional<bool> down = key_is_down(event->nativeScanCode(), event->nativeVirtualKey());
        if (down == false)
            leave_hold_.stop();
        else if (!down && !event->isAutoRepeat())
            hold_release_.start();
    }
    light_up(tester_.key_release({event->key(), event->text(), time_of(event->timestamp()), event->isAutoRepeat()}));
    show_results();
    event->accept();
}

void ButtonTesterDialog::wheelEvent(QWheelEvent* event)
{
    if (tester_.wheel(event->angleDelta().y(), time_of(event->timestamp()))) {
        picture::PictureModel model = picture_->model();
        model.turns_up = tester_.scroll_count(ButtonTester::Scroll::Up);
        model.turns_down = tester_.scroll_count(ButtonTester::Scroll::Down);
        picture_->set_model(model);
    }
    show_results();
    event->accept();
}

void ButtonTesterDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void ButtonTesterDialog::light_up(const QList<ButtonTester::Received>& received)
{
    if (received.isEmpty())
        return;
    picture::PictureModel model = picture_->model();
    model.lit = {};
    for (int button : received.last().buttons) {
        if (button >= 0 && button < protocol::BUTTON_COUNT)
            model.lit[std::size_t(button)] = true;
    }
    model.unmatched_lit = received.last().buttons.isEmpty();
    picture_->set_model(model);
}

void ButtonTesterDialog::show_results()
{
    for (int i = 0; i < result_labels_.size(); ++i)
        set_text(result_labels_[i], tester_.result_text(i));
    set_text(scroll_label_, tester_.scroll_text());

    QStringList unmatched;
    for (const QString& action : tester_.unmatched())
        unmatched.append(ButtonTester::unmatched_text(action));
    set_text(unmatched_label_, unmatched.join(u'\n'));
    unmatched_label_->setVisible(!unmatched.isEmpty());

    const QString log = tester_.log().join(u'\n');
    if (log_view_->toPlainText() != log) {
        log_view_->setPlainText(log);
        log_view_->verticalScrollBar()->setValue(log_view_->verticalScrollBar()->maximum());
    }
}
