// SPDX-License-Identifier: MIT
// Reading the program's icon file, the well-formed and the broken.

#include "gui/icon_file.h"
#include "support/build_paths.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

class TestIconFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    static QByteArray asset()
    {
        QFile file(test_support::source_path("assets/keyboard_icon.ico"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Every size of the file is offered, the large ones for high-density
    // screens and task switchers included, and each size asked for gives the
    // drawing at that size.
    void the_programs_icon_gives_every_size()
    {
        const QIcon icon = load_icon_file(test_support::source_path("assets/keyboard_icon.ico"));
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        for (int size : {16, 20, 32, 100, 256, 512}) {
            const QImage image = icon.pixmap(size).toImage();
            const int expected = std::min(size, 256);
            QCOMPARE(image.size(), QSize(expected, expected));
            QVERIFY(image.pixelColor(expected / 2, expected / 2).alpha() > 0);
        }
    }

    // Each size draws exactly what Qt's own PNG reader makes of that image,
    // once it is a pixmap: no channel swapped, no gamma applied twice.
    void each_size_is_drawn_as_qt_reads_it()
    {
        const QByteArray file = asset();
        const QIcon icon = load_icon_file(test_support::source_path("assets/keyboard_icon.ico"));
        const int count = qFromLittleEndian<quint16>(file.constData() + 4);
        QVERIFY(count > 0);
        for (int i = 0; i < count; ++i) {
            const char* entry = file.constData() + 6 + 16 * i;
            const QByteArray png
                = file.mid(qFromLittleEndian<quint32>(entry + 12), qFromLittleEndian<quint32>(entry + 8));
            const QImage expected
                = QPixmap::fromImage(QImage::fromData(png, "PNG")).toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!expected.isNull());
            const QImage drawn = icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(drawn == expected, qPrintable(QString::number(expected.width())));
        }
    }

    // The brief window's view offers the small sizes only, its smallest when
    // the limit is below all of them, and still draws at any size.
    void a_size_limited_view()
    {
        const QIcon icon = load_icon_file(test_support::source_path("assets/keyboard_icon.ico"));
        QCOMPARE(icon_sizes_up_to(icon, 64).availableSizes(),
            (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
        QCOMPARE(icon_sizes_up_to(icon, 8).availableSizes(), QList<QSize>{QSize(16, 16)});
        QCOMPARE(icon_sizes_up_to(icon, 64).pixmap(256).size(), QSize(256, 256));
        QVERIFY(icon_sizes_up_to(QIcon(), 64).isNull());
    }

    void an_icon_without_png_images_is_read_by_qt()
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
        const QIcon icon = load_icon_file(write(QStringLiteral("bmp.ico"), bytes));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(32).toImage().pixelColor(8, 8), QColor(Qt::red));
    }

    void broken_files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("has_picture");
        const QByteArray good = asset();
        QByteArray many_entries = good.left(6);
        qToLittleEndian<quint16>(4000, many_entries.data() + 4);
        QByteArray offset_past_end = good;
        qToLittleEndian<quint32>(0xfffffff0u, offset_past_end.data() + 6 + 12);
        QByteArray size_past_end = good;
        qToLittleEndian<quint32>(0xfffffff0u, size_past_end.data() + 6 + 8);
        // The 16-pixel image's data scrambled past its header: the next size
        // up is drawn instead.
        QByteArray damaged_smallest = good;
        const quint32 first_image = qFromLittleEndian<quint32>(good.constData() + 6 + 12);
        for (quint32 i = 60; i < 120; ++i)
            damaged_smallest[qsizetype(first_image + i)] = char(damaged_smallest[qsizetype(first_image + i)] ^ 0x5a);

        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not an icon") << QByteArray("hello, this is text") << false;
        QTest::newRow("cut inside the directory") << good.left(30) << false;
        QTest::newRow("cut inside the first image") << good.left(200) << false;
        QTest::newRow("more entries than the file holds") << many_entries << false;
        QTest::newRow("an offset past the end") << offset_past_end << true;
        QTest::newRow("a size past the end") << size_past_end << true;
        QTest::newRow("a damaged image") << damaged_smallest << true;
    }

    void broken_files()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, has_picture);
        // The entries that can be read are used; the rest gives an empty
        // icon, and nothing crashes.
        const QIcon icon = load_icon_file(write(QStringLiteral("broken.ico"), bytes));
        QCOMPARE(!icon.pixmap(16).isNull(), has_picture);
    }

    void a_missing_file_gives_an_empty_icon()
    {
        QVERIFY(load_icon_file(dir.filePath(QStringLiteral("nothing-here.ico"))).pixmap(16).isNull());
    }
};

QTEST_MAIN(TestIconFile)
#include "test_icon_file.moc"
