// SPDX-License-Identifier: MIT
#pragma once

// The drawing of the keyboard as a widget: the window shows it above the
// rows, the tester lights it up. A screen reader finds each button and the
// scroll control as an element of its own ("Button 2, Copy, Ctrl+c"), told
// again whenever what it reads changes. Where it is interactive, it takes
// the focus, and the arrow keys move it from part to part. A text cut short
// shows in full in the part's tooltip.

#include "picture/picture_model.h"
#include "picture/picture_painter.h"

#include <QAccessible>
#include <QWidget>

#include <array>
#include <optional>

class KeyboardPicture : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardPicture(QWidget* parent = nullptr);
    ~KeyboardPicture() override;

    const picture::PictureModel& model() const { return model_; }
    void set_model(const picture::PictureModel& model);

    // Takes the focus, and moves it between the parts with the arrow keys.
    void set_interactive(bool interactive);
    bool interactive() const { return interactive_; }
    // The part that has the focus while the widget has it.
    int current_part() const { return current_part_; }
    void set_current_part(int part);

    // Where each part is drawn, in the widget's coordinates.
    QRectF part_rect(int part) const;
    // The whole texts of a part that the last paint had to cut, one a line;
    // empty when none was cut.
    QString cut_texts(int part) const;
    // What a screen reader reads for a part.
    QString spoken_text(int part) const;

    // The element of a part for a screen reader, made at the first call.
    QAccessibleInterface* part_interface(int part) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF drawing_area() const;
    void announce_focus();

    picture::PictureModel model_;
    bool interactive_ = false;
    int current_part_ = 0;
    std::array<QString, picture::PART_COUNT> cut_texts_;
    mutable std::array<QAccessible::Id, picture::PART_COUNT> part_ids_{};
};
