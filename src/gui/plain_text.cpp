// SPDX-License-Identifier: MIT
#include "gui/plain_text.h"

#include <QTextDocument>

// Converts text to escaped HTML only when Qt might take it for rich text.
QString plain_tooltip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
