#pragma once

#include <QPixmap>
#include <QProxyStyle>

// The application's style: the platform's own, unchanged, except where the
// Fusion style would read pictures from Qt's resources through Qt's image
// reader while the windows are built and shown (the group boxes' frame, the
// menu bar's extension arrow). The reader would load every image format
// plugin installed, and the libraries of every format, to find the one that
// reads PNG. Here the same pictures are decoded by the program and drawn
// exactly as Fusion draws them. Under any other style nothing changes.
class WindowStyle : public QProxyStyle {
public:
    // Over `base`, which it takes over; the application's default style when
    // none is given.
    explicit WindowStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QIcon standardIcon(
        StandardPixmap icon, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;

private:
    bool fusion_ = false;
    QPixmap group_box_frame_;
};

// Makes a WindowStyle the application's style; the application owns it.
void install_window_style();
