// SPDX-License-Identifier: MIT
#include "gui/input_dialog.h"

#include <QInputDialog>

namespace input_dialog {
namespace {

// Shows Qt's text and item dialogs unless an interceptor is set. Both functions test the one
// stored here first and return its answer unchanged. Being a function-local static, it exists from
// the first call on, and set_interceptor writes through the same reference; an empty function
// brings the real dialogs back.
Interceptor& interceptor()
{
    static Interceptor current;
    return current;
}

} // namespace

std::optional<QString> text(QWidget* parent, const QString& title, const QString& label, const QString& text)
{
    if (interceptor())
        return interceptor()(Asked{Kind::Text, title, label, text, {}});
    bool accepted = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &accepted);
    return accepted ? std::optional(typed) : std::nullopt;
}

std::optional<QString> item(QWidget* parent, const QString& title, const QString& label, const QStringList& items)
{
    if (interceptor())
        return interceptor()(Asked{Kind::Item, title, label, items.value(0), items});
    bool accepted = false;
    const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &accepted);
    // Not editable, yet an empty `items` could still be accepted with an empty text; contains()
    // turns that into none.
    return accepted && items.contains(chosen) ? std::optional(chosen) : std::nullopt;
}

void set_interceptor(Interceptor replacement)
{
    interceptor() = std::move(replacement);
}

} // namespace input_dialog
