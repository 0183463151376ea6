// The application's style: Fusion's look, without Qt's image format plugins.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "gui/window_style.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

bool image_plugins_loaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

QImage drawn(QWidget& widget)
{
    widget.resize(widget.sizeHint().expandedTo(QSize(240, 80)));
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Group boxes of every kind Fusion tells apart: titled, untitled, checkable.
std::unique_ptr<QWidget> group_boxes(QStyle* style)
{
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(panel.get());
    auto* titled = new QGroupBox(QStringLiteral("Serial Port Connection"));
    auto* untitled = new QGroupBox;
    auto* checkable = new QGroupBox(QStringLiteral("Options"));
    checkable->setCheckable(true);
    for (QGroupBox* box : {titled, untitled, checkable}) {
        box->setMinimumHeight(50);
        box->setStyle(style);
        layout->addWidget(box);
    }
    return panel;
}

QImage icon_image(const QIcon& icon, QSize size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestWindowStyle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test_support::hide_system_ports();
        qputenv("ORVALIS_EXTRA_PORTS", "");
        QVERIFY2(!image_plugins_loaded(), "an image format plugin was loaded before the test");
    }

    // Runs first, in a process that has drawn nothing yet: the whole window
    // (group boxes, menu bar, buttons, fields) is built, shown and drawn
    // without a single image format plugin.
    void the_window_loads_no_image_plugin()
    {
        install_window_style();
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        QVERIFY(!image_plugins_loaded());
    }

    // Fusion's own drawing and this style's give the same pixels, for the
    // whole window and for each kind of group box.
    void draws_exactly_as_fusion()
    {
        AnalyticsTracker tracker;
        auto ours = std::make_unique<OrvalisWindow>(&tracker);
        const QImage with_ours = drawn(*ours);
        ours.reset();

        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        OrvalisWindow fusions(&tracker);
        QCOMPARE(drawn(fusions), with_ours);

        WindowStyle style;
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        auto with_style = group_boxes(&style);
        auto with_fusion = group_boxes(fusion.get());
        QCOMPARE(drawn(*with_style), drawn(*with_fusion));

        // Which is what makes the test above mean something: Fusion itself
        // loads the plugins to draw a group box.
        QVERIFY(image_plugins_loaded());
    }

    void extension_arrows_as_fusions_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("right_to_left");
        QTest::newRow("menu bar, left to right") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << false;
        QTest::newRow("menu bar, right to left") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << true;
        QTest::newRow("vertical tool bar") << int(QStyle::SP_ToolBarVerticalExtensionButton) << false;
    }

    void extension_arrows_as_fusions()
    {
        QFETCH(int, which);
        QFETCH(bool, right_to_left);
        const auto pixmap = QStyle::StandardPixmap(which);
        QStyleOption option;
        option.direction = right_to_left ? Qt::RightToLeft : Qt::LeftToRight;
        WindowStyle style;
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QIcon ours = style.standardIcon(pixmap, &option);
        const QIcon theirs = fusion->standardIcon(pixmap, &option);
        QVERIFY(!theirs.availableSizes().isEmpty());
        QCOMPARE(ours.availableSizes(), theirs.availableSizes());
        for (QSize size : theirs.availableSizes())
            QCOMPARE(icon_image(ours, size), icon_image(theirs, size));
    }

    // Over any other style it changes nothing.
    void other_styles_unchanged()
    {
        WindowStyle style(QStyleFactory::create(QStringLiteral("Windows")));
        std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        auto with_style = group_boxes(&style);
        auto with_windows = group_boxes(windows.get());
        QCOMPARE(drawn(*with_style), drawn(*with_windows));
        const QIcon ours = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        const QIcon theirs = windows->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QCOMPARE(ours.availableSizes(), theirs.availableSizes());
    }
};

QTEST_MAIN(TestWindowStyle)
#include "test_window_style.moc"
