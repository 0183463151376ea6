// SPDX-License-Identifier: MIT
#include "gui/icon_file.h"

#include "gui/png_decoder.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr qint64 MAX_FILE_SIZE = 4 << 20;

quint16 u16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Decoded images up to this size are kept for the next drawing; larger ones
// are asked for only when a window's icon is handed to the window system,
// and keeping a quarter of a megabyte for that would be waste.
constexpr int LARGEST_KEPT = 64;

// One PNG image of the file, decoded on first use.
struct Image {
    int side = 0;
    QByteArray png;
    bool broken = false; // a decoding failed; the image is passed over
    QPixmap kept;
};

// The PNG images of an icon file, smallest first; none when it holds none.
std::vector<Image> png_images(const QByteArray& data)
{
    constexpr qsizetype header_size = 6;
    constexpr qsizetype entry_size = 16;
    std::vector<Image> images;
    if (data.size() < header_size || u16(data, 0) != 0 || u16(data, 2) != 1)
        return images;
    const qsizetype count = u16(data, 4);
    if (header_size + count * entry_size > data.size())
        return images;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype entry = header_size + i * entry_size;
        const int side = static_cast<unsigned char>(data[entry]) == 0 ? 256 : static_cast<unsigned char>(data[entry]);
        const quint32 size = u32(data, entry + 8);
        const quint32 offset = u32(data, entry + 12);
        if (offset > quint32(data.size()) || size > quint32(data.size()) - offset)
            continue;
        QByteArray png = data.mid(qsizetype(offset), qsizetype(size));
        if (png.startsWith("\x89PNG\r\n\x1a\n"))
            images.push_back(Image{side, std::move(png), false, QPixmap()});
    }
    std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.side < b.side; });
    return images;
}

// Draws the image nearest above the size asked for (or the largest), scaled
// down to fit; an image that does not decode is passed over.
class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::shared_ptr<std::vector<Image>> images)
        : images_(std::move(images))
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int wanted = std::max(1, std::min(size.width(), size.height()));
        QPixmap picture = best_for(wanted);
        if (picture.isNull() || (picture.width() <= size.width() && picture.height() <= size.height()))
            return picture;
        return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        const QSize shown = picture.size() / ratio;
        painter->drawPixmap(QRect(rect.center() - QPoint(shown.width() / 2, shown.height() / 2), shown), picture);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const Image& image : *images_) {
            if (!image.broken)
                sizes.append(QSize(image.side, image.side));
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new LazyIconEngine(images_); }
    QString key() const override { return QStringLiteral("orvalis-lazy-ico"); }

private:
    QPixmap best_for(int wanted)
    {
        auto& images = *images_;
        auto first = std::find_if(images.begin(), images.end(), [wanted](const Image& i) { return i.side >= wanted; });
        // Upwards from the nearest larger image, then downwards from it.
        std::vector<Image*> order;
        for (auto it = first; it != images.end(); ++it)
            order.push_back(&*it);
        for (auto it = std::make_reverse_iterator(first); it != images.rend(); ++it)
            order.push_back(&*it);
        for (Image* image : order) {
            if (image->broken)
                continue;
            if (!image->kept.isNull())
                return image->kept;
            QPixmap picture = decode_png(image->png);
            image->broken = picture.isNull();
            if (image->broken)
                continue;
            if (image->side <= LARGEST_KEPT)
                image->kept = picture;
            return picture;
        }
        return {};
    }

    // Shared with clones, which QIcon makes when it detaches.
    std::shared_ptr<std::vector<Image>> images_;
};

// Offers the sizes of another icon up to a limit and leaves the drawing to it.
class SizeLimitEngine : public QIconEngine {
public:
    SizeLimitEngine(QIcon source, int largest)
        : source_(std::move(source))
        , largest_(largest)
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return source_.pixmap(size, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return source_.actualSize(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        source_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        const QList<QSize> all = source_.availableSizes(mode, state);
        QList<QSize> sizes;
        for (const QSize& size : all) {
            if (size.width() <= largest_ && size.height() <= largest_)
                sizes.append(size);
        }
        if (sizes.isEmpty() && !all.isEmpty()) {
            sizes.append(*std::min_element(all.begin(), all.end(),
                [](const QSize& a, const QSize& b) { return a.width() * a.height() < b.width() * b.height(); }));
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new SizeLimitEngine(source_, largest_); }
    QString key() const override { return QStringLiteral("orvalis-size-limit"); }

private:
    QIcon source_;
    int largest_;
};

// The whole file, or nothing when it cannot be read or is larger than any
// icon or picture of ours would be.
QByteArray read_small_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_SIZE)
        return {};
    return file.readAll();
}

} // namespace

QIcon icon_sizes_up_to(const QIcon& icon, int largest)
{
    if (icon.isNull())
        return icon;
    return QIcon(new SizeLimitEngine(icon, largest));
}

QIcon load_icon_file(const QString& path)
{
    auto images = std::make_shared<std::vector<Image>>(png_images(read_small_file(path)));
    if (!images->empty())
        return QIcon(new LazyIconEngine(std::move(images)));
    return QIcon(path);
}
