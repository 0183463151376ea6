// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QPixmap>

// One PNG image, decoded; a null pixmap when it does not decode or claims
// to be larger than an icon's image ever is (1024 pixels a side).
// png_decoder_libpng.cpp decodes with libpng directly, where the system has
// it: Qt's image reader would first scan the image format plugins folder,
// which costs more at start-up than the small images themselves.
// png_decoder_qt.cpp uses Qt's own reader, where libpng is not at hand.
QPixmap decode_png(const QByteArray& png);

inline constexpr int PNG_MAX_SIDE = 1024;
