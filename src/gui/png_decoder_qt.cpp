// SPDX-License-Identifier: MIT
#include "gui/png_decoder.h"

#include <QBuffer>
#include <QImageReader>

QPixmap decode_png(const QByteArray& png)
{
    QByteArray data = png;
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    // Icon images are a few hundred pixels a side at most; a header that
    // claims more is not an icon's and is not worth a large allocation.
    const QSize size = reader.size();
    if (size.isEmpty() || size.width() > PNG_MAX_SIDE || size.height() > PNG_MAX_SIDE)
        return {};
    return QPixmap::fromImage(reader.read());
}
