#include "gui/icon_file.h"

#include <QFile>
#include <QPixmap>
#include <QtEndian>

namespace {

constexpr int LARGEST_SIZE = 64;
constexpr qint64 MAX_FILE_SIZE = 4 << 20;

quint16 u16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The small PNG images of an icon file; empty when it holds none.
QIcon small_png_images(const QByteArray& data)
{
    constexpr qsizetype header_size = 6;
    constexpr qsizetype entry_size = 16;
    QIcon icon;
    if (data.size() < header_size || u16(data, 0) != 0 || u16(data, 2) != 1)
        return icon;
    const qsizetype count = u16(data, 4);
    if (header_size + count * entry_size > data.size())
        return icon;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype entry = header_size + i * entry_size;
        const int width = static_cast<unsigned char>(data[entry]) == 0 ? 256 : static_cast<unsigned char>(data[entry]);
        const quint32 size = u32(data, entry + 8);
        const quint32 offset = u32(data, entry + 12);
        if (width > LARGEST_SIZE || offset > quint32(data.size()) || size > quint32(data.size()) - offset)
            continue;
        const QByteArray image = data.mid(qsizetype(offset), qsizetype(size));
        if (!image.startsWith("\x89PNG\r\n\x1a\n"))
            continue;
        QPixmap pixmap;
        if (pixmap.loadFromData(image, "PNG"))
            icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon load_icon_file(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= MAX_FILE_SIZE) {
        const QIcon icon = small_png_images(file.readAll());
        if (!icon.isNull())
            return icon;
    }
    return QIcon(path);
}
