#include "gui/icon_file.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <optional>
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

// One PNG image of the file, decoded on first use.
struct Image {
    int side = 0;
    QByteArray png;
    std::optional<QPixmap> decoded;  // set once tried; null when it failed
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
            images.push_back(Image{side, std::move(png), std::nullopt});
    }
    std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.side < b.side; });
    return images;
}

// Draws the image nearest above the size asked for (or the largest), scaled
// down to fit; an image that does not decode is passed over.
class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::shared_ptr<std::vector<Image>> images) : images_(std::move(images)) {}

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
            if (!image.decoded || !image.decoded->isNull())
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
            if (!image->decoded)
                image->decoded = QPixmap::fromImage(QImage::fromData(image->png, "PNG"));
            if (!image->decoded->isNull())
                return *image->decoded;
        }
        return {};
    }

    // Shared with clones, which QIcon makes when it detaches.
    std::shared_ptr<std::vector<Image>> images_;
};

}  // namespace

QIcon load_icon_file(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= MAX_FILE_SIZE) {
        auto images = std::make_shared<std::vector<Image>>(png_images(file.readAll()));
        if (!images->empty())
            return QIcon(new LazyIconEngine(std::move(images)));
    }
    return QIcon(path);
}
