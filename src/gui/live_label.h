// SPDX-License-Identifier: MIT
#pragma once

// A label whose every new text reaches a person who is not looking at it:
// the status line, and the button tester's results.
//
// A screen reader speaks what has the focus; a plain label that changes
// elsewhere is read only when someone goes looking for it. Qt 6.4 has no
// announcement call, but screen readers speak a notification that appears
// (Orca says "notification", then the text, then the description). So each
// new text appears as a notification of its own, a child of the label that
// keeps that text: a screen reader that comes to it late, after the label
// has moved on, still reads what was announced, and one announcement never
// stands in for another. The last ANNOUNCEMENTS_KEPT stay; older ones are
// gone, as stale news is.
//
// The label itself is named by its text, as a plain label is, in the role it
// is given: a status bar, which a screen reader reads on request, or a plain
// label. Not a notification itself: one would be spoken each time its window
// opens, where it has no news.
//
// The text is set by announce_status, a name of its own: QLabel's setText is
// not virtual, so a function of that name here would be skipped by a caller
// holding a QLabel*. QLabel's own is private here, so that no caller with a
// LiveLabel* sets the text without announcing it.

#include <QAccessible>
#include <QLabel>

class LiveLabel : public QLabel {
    Q_OBJECT

public:
    explicit LiveLabel(QAccessible::Role role, const QString& text = QString(), QWidget* parent = nullptr);

    QAccessible::Role accessible_role() const { return role_; }

    static constexpr int ANNOUNCEMENTS_KEPT = 16;

    // Shows the text and announces it with the label's description, even
    // when it is the same text again: an operation that ends as the one
    // before it still has news. Nothing is announced while the label is not
    // on screen.
    void announce_status(const QString& text);

    // Announces news that this label does not show, such as a change in
    // another control that has the focus, with its own description.
    void announce(const QString& text, const QString& description = QString());

private:
    using QLabel::setText;

    QAccessible::Role role_;
};
