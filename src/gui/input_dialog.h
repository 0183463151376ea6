// SPDX-License-Identifier: MIT
#pragma once

// Every input dialog of the program goes through here, so that tests can
// answer them (and read what was asked) instead of blocking on them.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace input_dialog {

enum class Kind { Text, Item };

struct Asked {
    Kind kind;
    QString title;
    QString label;
    QString text; // the text offered, or the item selected at first
    QStringList items; // for Item
};

// The text typed, or none when the dialog was cancelled.
std::optional<QString> text(QWidget* parent, const QString& title, const QString& label, const QString& text = {});

// One of `items` (none of which can be typed over), or none when the dialog
// was cancelled.
std::optional<QString> item(QWidget* parent, const QString& title, const QString& label, const QStringList& items);

// While an interceptor is set, dialogs are handed to it and not shown; what
// it returns is the answer.
using Interceptor = std::function<std::optional<QString>(const Asked&)>;
void set_interceptor(Interceptor interceptor);

} // namespace input_dialog
