// SPDX-License-Identifier: MIT
#pragma once

// Every modal box of the program goes through here, so that tests can read
// what would be shown (kind, title, text, detailed text) instead of blocking
// on it.

#include <QString>

#include <functional>

class QWidget;

namespace message_box {

enum class Kind { Information, Warning, Critical, About };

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
void critical(QWidget* parent, const QString& title, const QString& text);
void about(QWidget* parent, const QString& title, const QString& text);

// While an interceptor is set, boxes are handed to it and not shown.
using Interceptor = std::function<void(const Shown&)>;
void set_interceptor(Interceptor interceptor);

} // namespace message_box
