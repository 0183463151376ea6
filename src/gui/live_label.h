// SPDX-License-Identifier: MIT
#pragma once

// A label whose every new text reaches a person who is not looking at it:
// the status line, and the button tester's results.
//
// A screen reader speaks what has the focus; a plain label that changes
// elsewhere is read only when someone goes looking for it. This one tells
// the accessibility interface that it is a notification and that it has
// appeared anew whenever its text is set, which screen readers speak at
// once (Orca says "notification", then the text, then the description). Its
// accessible name is its text, as a plain label's is.
//
// setText hides QLabel's own on purpose: every caller that sets the text of
// a LiveLabel announces it, and callers stay as they were.

#include <QLabel>

class LiveLabel : public QLabel {
    Q_OBJECT

public:
    explicit LiveLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // Shows the text and announces it, even when it is the same text again:
    // an operation that ends as the one before it still has news. Nothing is
    // announced while the label is not on screen.
    void setText(const QString& text);
};
