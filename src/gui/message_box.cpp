// SPDX-License-Identifier: MIT
#include "gui/message_box.h"

#include <QMessageBox>

namespace message_box {
namespace {

Interceptor& interceptor()
{
    static Interceptor current;
    return current;
}

void show(QWidget* parent, Kind kind, const QString& title, const QString& text)
{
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

void critical(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, Kind::Critical, title, text);
}

void about(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, Kind::About, title, text);
}

void set_interceptor(Interceptor replacement)
{
    interceptor() = std::move(replacement);
}

} // namespace message_box
