// SPDX-License-Identifier: MIT
#include "gui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace message_box {
namespace {

// Routes each box through a replaceable hook before Qt gets to show anything. The four hooks are
// function-local statics, made empty on first use and returned by reference, so the setters at the
// end assign through the same accessors that the box functions test. A call with an answer asks
// its own hook first, then the general one, and builds a QMessageBox only when both are empty. The
// general hook returns nothing, so those calls then answer with the choice that does nothing:
// false or Cancel.
Interceptor& interceptor()
{
    static Interceptor current;
    return current;
}

OfferInterceptor& offer_interceptor()
{
    static OfferInterceptor current;
    return current;
}

QuestionInterceptor& question_interceptor()
{
    static QuestionInterceptor current;
    return current;
}

ConfirmInterceptor& confirm_interceptor()
{
    static ConfirmInterceptor current;
    return current;
}

void show(QWidget* parent, Kind kind, const QString& title, const QString& text)
{
    // An empty std::function tests false, so with no hook set control goes on to the real box.
    if (interceptor()) {
        interceptor()(Shown{kind, title, text, {}});
        return;
    }
    switch (kind) {
    case Kind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case Kind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case Kind::Critical:
        QMessageBox::critical(parent, title, text);
        break;
    case Kind::About:
        QMessageBox::about(parent, title, text);
        break;
    case Kind::Question:
        break; // asked only through ask_save_discard_cancel and confirm, which have an answer
    }
}

} // namespace

void information(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, Kind::Information, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, Kind::Warning, title, text);
}

// Tests the hook itself instead of calling show(), which has no parameter for details and records
// them as empty.
void warning(QWidget* parent, const QString& title, const QString& text, const QString& details)
{
    if (interceptor()) {
        interceptor()(Shown{Kind::Warning, title, text, details});
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
}

bool warning_offering(
    QWidget* parent, const QString& title, const QString& text, const QString& details, const QString& action)
{
    const Shown shown{Kind::Warning, title, text, details};
    if (offer_interceptor())
        return offer_interceptor()(shown, action);
    if (interceptor()) {
        interceptor()(shown);
        return false;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    // The box owns this button; the pointer is kept because a button with its own text is
    // recognised by clickedButton(), not by a standard value from exec().
    QPushButton* offered = box.addButton(action, QMessageBox::AcceptRole);
    // OK takes both Enter and Escape, so the offered action needs a deliberate press.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == offered;
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, Kind::Critical, title, text);
}

void about(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, Kind::About, title, text);
}

Answer ask_save_discard_cancel(QWidget* parent, const QString& title, const QString& text, const QString& save_text)
{
    // The button's text travels in the details field, so a hook can check it too.
    const Shown question{Kind::Question, title, text, save_text};
    if (question_interceptor())
        return question_interceptor()(question);
    if (interceptor()) {
        interceptor()(question);
        return Answer::Cancel;
    }
    QMessageBox box(
        QMessageBox::Question, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    // Only the label changes: exec() still returns QMessageBox::Save, which the switch below
    // relies on.
    box.button(QMessageBox::Save)->setText(save_text);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return Answer::Save;
    case QMessageBox::Discard:
        return Answer::Discard;
    default:
        return Answer::Cancel;
    }
}

void set_question_interceptor(QuestionInterceptor replacement)
{
    // An empty replacement clears the hook, and questions go to the general one again, or to a
    // real box.
    question_interceptor() = std::move(replacement);
}

void set_offer_interceptor(OfferInterceptor replacement)
{
    offer_interceptor() = std::move(replacement);
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirm_text)
{
    const Shown question{Kind::Question, title, text, confirm_text};
    if (confirm_interceptor())
        return confirm_interceptor()(question);
    if (interceptor()) {
        interceptor()(question);
        return false;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(confirm_text);
    // No is the default, so a stray Enter declines.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void set_confirm_interceptor(ConfirmInterceptor replacement)
{
    confirm_interceptor() = std::move(replacement);
}

void set_interceptor(Interceptor replacement)
{
    // Replaces the general hook alone; the other three stay as they were set.
    interceptor() = std::move(replacement);
}

} // namespace message_box
