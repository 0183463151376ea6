// SPDX-License-Identifier: MIT
#pragma once

// The "Test Buttons" dialog: a view of a ButtonTester. Every key and wheel
// event that reaches it goes to the tester, Escape, Tab, Return and the
// window's shortcuts included, since a button may send any of them. Its Close
// button and the window's close control close it, and so does Escape held
// down for LEAVE_HOLD_MS, which a keyboard's button never does: it taps its
// keys, a press and a release within milliseconds.

#include "keyboard/button_names.h"
#include "keyboard/button_tester.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTimer>

class KeyboardPicture;
class LiveLabel;
class QLabel;
class QPlainTextEdit;

class ButtonTesterDialog : public QDialog {
    Q_OBJECT

public:
    // `button_configs` as the window shows them; `reverse_scroll` whether
    // Reverse Scroll Direction is ticked; `names` the buttons' own names,
    // for the drawing.
    ButtonTesterDialog(const QStringList& button_configs, bool reverse_scroll, QWidget* parent = nullptr,
        const protocol::ButtonNames& names = {});

    const ButtonTester& tester() const { return tester_; }

    // A typed string is complete once no key has come for this long. Longer
    // than ButtonTester::STRING_GAP_MS, which decides by the events' own
    // times, so that a busy event loop still delivers every key that arrived
    // in time before the string is closed.
    static constexpr int STRING_END_DELAY_MS = 250;

    static constexpr int LEAVE_HOLD_MS = 1000;
    // Where the window system cannot tell whether Escape is still down (on
    // Wayland, which has no such question), the key events alone decide: a
    // release of Escape ends the hold unless another press follows within
    // this time. With a screen reader, every key passes through the
    // accessibility bus, which now and then splits a held key's repeats into
    // a plain release and press a few milliseconds apart. On Wayland the
    // repeats of a held key are made by Qt itself, at the rate the
    // compositor gives, as a release and a press marked as repeats, which
    // never end the hold.
    static constexpr int HOLD_RELEASE_GRACE_MS = 20;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setup_ui(bool reverse_scroll);
    qint64 time_of(quint64 timestamp) const;
    void show_results();
    // What arrived last lights up on the drawing.
    void light_up(const QList<ButtonTester::Received>& received);

    ButtonTester tester_;
    QElapsedTimer clock_;
    QTimer string_end_;
    QTimer leave_hold_; // runs while Escape is held down
    QTimer hold_release_; // a release of Escape, until no press follows it
    QPair<quint32, quint32> hold_key_; // the held Escape's native scan code and key

    KeyboardPicture* picture_ = nullptr;
    QList<LiveLabel*> result_labels_;
    LiveLabel* scroll_label_ = nullptr;
    QLabel* unmatched_label_ = nullptr;
    QPlainTextEdit* log_view_ = nullptr;
};
