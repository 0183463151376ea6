// SPDX-License-Identifier: MIT
#pragma once

// Every modal box of the program goes through here, so that tests can read
// what would be shown (kind, title, text, detailed text) instead of blocking
// on it.

#include <QString>

#include <functional>

class QWidget;

namespace message_box {

enum class Kind { Information, Warning, Critical, About, Question };

struct Shown {
    Kind kind;
    QString title;
    QString text;
    QString details; // the box's detailed text ("Show Details..."); empty for none
};

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
// With a detailed text, which the box unfolds under "Show Details..."; an
// empty one gives the plain box.
void warning(QWidget* parent, const QString& title, const QString& text, const QString& details);
// The same warning with one more button beside OK, named `action`, which
// offers to fix what the text says; true when that button was pressed.
bool warning_offering(
    QWidget* parent, const QString& title, const QString& text, const QString& details, const QString& action);
void critical(QWidget* parent, const QString& title, const QString& text);
void about(QWidget* parent, const QString& title, const QString& text);

// While an interceptor is set, boxes are handed to it and not shown.
using Interceptor = std::function<void(const Shown&)>;
void set_interceptor(Interceptor interceptor);

// While an offer interceptor is set, warnings with an action are handed to
// it with the action's text, and what it returns is whether the action's
// button was pressed. Without one they go to the interceptor above, if set,
// as warnings whose action was not taken.
using OfferInterceptor = std::function<bool(const Shown&, const QString& action)>;
void set_offer_interceptor(OfferInterceptor interceptor);

// A question whether to save something, throw it away or go back (Escape
// and the box's close control go back). `save_text` names the save button
// by where it saves.
enum class Answer { Save, Discard, Cancel };
Answer ask_save_discard_cancel(QWidget* parent, const QString& title, const QString& text, const QString& save_text);

// While a question interceptor is set, questions are handed to it, with the
// save button's text as their details, and not shown; what it returns is
// the answer. Without one, a question goes to the interceptor of the other
// boxes, if one is set, like them, and is answered Cancel, which changes
// nothing: no box is ever shown while either is set.
using QuestionInterceptor = std::function<Answer(const Shown&)>;
void set_question_interceptor(QuestionInterceptor interceptor);

// A yes-or-no question before something that cannot be undone; true when
// the person chose `confirm_text` (No, Escape and the close control say no).
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirm_text);

// While a confirmation interceptor is set, confirmations are handed to it,
// with the confirming button's text as their details, and not shown; what it
// returns is the answer.
using ConfirmInterceptor = std::function<bool(const Shown&)>;
void set_confirm_interceptor(ConfirmInterceptor interceptor);

} // namespace message_box
