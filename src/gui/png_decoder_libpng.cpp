// SPDX-License-Identifier: MIT
#include "gui/png_decoder.h"

#include <QImage>

#include <png.h>

QPixmap decode_png(const QByteArray& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())))
        return {};
    // Icon images are a few hundred pixels a side at most; a header that
    // claims more is not an icon's and is not worth a large allocation.
    if (image.width == 0 || image.height == 0 || image.width > png_uint_32(PNG_MAX_SIDE)
        || image.height > png_uint_32(PNG_MAX_SIDE)) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    QImage pixels(int(image.width), int(image.height), QImage::Format_RGBA8888);
    if (pixels.isNull()
        || !png_image_finish_read(&image, nullptr, pixels.bits(), png_int_32(pixels.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return {};
    }
    return QPixmap::fromImage(std::move(pixels));
}
