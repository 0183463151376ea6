#pragma once

// Every modal box of the program goes through here, so that tests can read
// what would be shown (kind, title, text) instead of blocking on it.

#include <QString>

#include <functional>

class QWidget;

namespace message_box {

enum class Kind { Information, Warning, Critical, About };

struct Shown {
    Kind kind;
    QString title;
    QString text;
};

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
void about(QWidget* parent, const QString& title, const QString& text);

// While an interceptor is set, boxes are handed to it and not shown.
using Interceptor = std::function<void(const Shown&)>;
void set_interceptor(Interceptor interceptor);

}  // namespace message_box
