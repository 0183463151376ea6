// SPDX-License-Identifier: MIT
// The drawing of the keyboard and the sheet: the short forms of actions and
// what a screen reader hears, then real renderings at two scale factors and
// in a light and a dark palette, each text checked against its box, by its
// measured width and by where its ink landed, and for contrast; the sheet's
// legends at real size, and the files it is written to.

#include "picture/action_labels.h"
#include "picture/picture_painter.h"
#include "picture/sheet.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Turns an sRGB channel of 0 to 255 into linear light of 0 to 1. Values up to 10 take the straight
// part, as 10 / 255 is 0.0392; 53 takes the curve and gives about 0.036.
double channel(double value)
{
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Transparency is ignored.
double luminance(const QColor& color)
{
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

// The WCAG contrast ratio, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    // Sorting the two by luminance makes the order of the arguments irrelevant. The 0.05 keeps the
    // divisor above zero: white on black is 1.05 / 0.05 = 21, and white on the dark palette's grey
    // of 53 is about 12.
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The sum of the three channel differences, from 0 for equal colours to 765 for black against
// white. A rough measure, used to tell ink from background and to allow for smoothed edges.
int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QPalette light_palette()
{
    // The application's style, Fusion (set once for the whole test).
    return QApplication::style()->standardPalette();
}

// The dark palette that Fusion users set.
QPalette dark_palette()
{
    // Roles not set below keep their light values.
    QPalette palette = light_palette();
    palette.setColor(QPalette::Window, QColor(53, 53, 53));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(53, 53, 53));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(40, 40, 40));
    palette.setColor(QPalette::Dark, QColor(25, 25, 25));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    // On this blue black has a contrast of about 5.3 and white about 4.0, while
    // texts_fit_their_boxes() asks for at least 4.5.
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

// The texts here must fit without being cut, except that the third button's string needs two
// lines; texts_fit_their_boxes() counts on both. The fourth button has neither action nor name.
picture::PictureModel short_model()
{
    picture::PictureModel model;
    model.actions = {QStringLiteral("Ctrl+c"), QStringLiteral("F5"), QStringLiteral("STR:Good morning"), QString()};
    model.names = {QStringLiteral("Copy"), QString(), QString(), QString()};
    return model;
}

// Texts too long for their boxes, so that cutting takes place, along with the states that change
// colours or add text: a lit button, reversed scrolling and the turn counts.
picture::PictureModel long_model()
{
    picture::PictureModel model;
    model.actions = {QStringLiteral("STR:Hello there, this is a rather long string"),
        QStringLiteral("Ctrl+Alt+Shift+GUI+DELETE"), QStringLiteral("PRIOR"), QStringLiteral("ESC")};
    model.names = {QStringLiteral("A very long name for a button"), QStringLiteral("Everything"), QString(),
        QStringLiteral("Out")};
    model.scroll_direction = protocol::REVERSED_SCROLL;
    // A lit cap is filled with the highlight colour, so this brings text on that colour into the
    // contrast check.
    model.lit[1] = true;
    model.shows_turns = true;
    model.turns_up = 12;
    model.turns_down = 345;
    return model;
}

// The pixels and the record of what was drawn belong together but differ in units: the image is
// read in device pixels, while boxes and layout are in logical units and must be multiplied by the
// scale.
struct Rendering {
    QImage image;
    picture::Painted painted;
};

Rendering render(const picture::PictureModel& model, const QPalette& palette, qreal scale)
{
    const QSizeF size(480, 110);
    Rendering rendering;
    // At scale 2 the logical 480 by 110 becomes an image of 960 by 220 pixels.
    rendering.image = QImage((size * scale).toSize(), QImage::Format_RGB32);
    // Set before the painter is made, so that the drawing code works in logical units at each
    // scale.
    rendering.image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels; without the fill, leftovers could be taken for ink.
    rendering.image.fill(palette.color(QPalette::Window));
    QPainter painter(&rendering.image);
    rendering.painted = picture::paint(painter, QRectF(QPointF(0, 0), size), model, palette);
    return rendering;
}

// Where the text's ink landed: the leftmost and rightmost device columns,
// within the part's cap, of the rows of its box, that have its colour.
std::optional<std::pair<int, int>> ink_columns(
    const QImage& image, const picture::DrawnText& text, const QRectF& cap, qreal scale)
{
    const double unit = cap.height();
    // Takes the cap's whole width and not the text's box, since ink that ran out of the box must
    // be found too. The margins, 5% of the cap's height at each side, keep the cap's edges out of
    // the search.
    const QRectF band(cap.left() + unit * 0.05, text.box.top() + unit * 0.03, cap.width() - unit * 0.1,
        text.box.height() - unit * 0.06);
    // Half the way from text to background: for black on white 765 / 2 = 382, so a smoothed pixel
    // counts once it is more than about half ink.
    const int threshold = distance(text.color, text.background) / 2;
    std::optional<std::pair<int, int>> columns;
    // Rounding inwards keeps to pixels that lie wholly within the band. pixelColor() takes device
    // pixels, hence the scale.
    for (int y = qCeil(band.top() * scale); y < qFloor(band.bottom() * scale); ++y) {
        for (int x = qCeil(band.left() * scale); x < qFloor(band.right() * scale); ++x) {
            if (distance(image.pixelColor(x, y), text.color) > threshold)
                continue;
            if (!columns)
                columns = std::pair{x, x};
            columns->first = std::min(columns->first, x);
            columns->second = std::max(columns->second, x);
        }
    }
    // Stays empty if no pixel came near the text's colour, which the caller treats as a failure of
    // its own.
    return columns;
}

} // namespace

// The painting functions return a record of each text with its box, font and colours. The tests
// hold that record against the pixels, so neither a wrong record nor a wrong drawing can pass
// alone. Labels and spoken texts are plain strings and are compared directly.
class TestPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots. The palettes come from the current style, so
    // their colours depend on it.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }

    void action_labels_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::newRow("a combination's letter as on its cap") << "Ctrl+c"
                                                              << "Ctrl+C";
        QTest::newRow("several modifiers") << "Ctrl+Alt+DELETE"
                                           << "Ctrl+Alt+Delete";
        QTest::newRow("the GUI key keeps its name in a combination") << "GUI+d"
                                                                     << "GUI+D";
        QTest::newRow("a key by its preset label") << "PRIOR"
                                                   << "Page UP";
        QTest::newRow("a function key") << "F5"
                                        << "F5";
        // The last plus is the key itself; splitting the text at each plus would lose it.
        QTest::newRow("the plus key") << "Ctrl++"
                                      << "Ctrl++";
        QTest::newRow("a string in quotes") << "STR:Hi there"
                                            << "\u201CHi there\u201D";
        // The STR: prefix decides first. What follows is shown as typed, with a small c, and not
        // read as a combination.
        QTest::newRow("a string that looks like a combination") << "STR:Ctrl+c"
                                                                << "\u201CCtrl+c\u201D";
        QTest::newRow("nothing set") << ""
                                     << "Not set";
    }

    void action_labels()
    {
        QFETCH(QString, action);
        QFETCH(QString, label);
        QCOMPARE(picture::action_label(action), label);
    }

    void spoken_texts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("a name and a combination") << "Ctrl+c"
                                                  << "Copy"
                                                  << "Button 2, Copy, Ctrl+c";
        QTest::newRow("no name") << "F5"
                                 << ""
                                 << "Button 2, F5";
        QTest::newRow("a name of blanks counts as none") << "F5"
                                                         << "   "
                                                         << "Button 2, F5";
        QTest::newRow("a string") << "STR:Hi"
                                  << "Greet"
                                  << "Button 2, Greet, types \u201CHi\u201D";
        // Differs on purpose from the label of an empty action, "Not set": spoken text and drawn
        // text are worded separately.
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "Button 2, No action set";
    }

    void spoken_texts()
    {
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, spoken);
        picture::PictureModel model;
        // Index 1 is spoken as Button 2: the arrays count from 0, the texts from 1.
        model.actions[1] = action;
        model.names[1] = name;
        QCOMPARE(picture::spoken_button(model, 1), spoken);
    }

    void spoken_scroll()
    {
        picture::PictureModel model;
        // A new model has normal scrolling and no turn counts, so the text ends after the
        // direction.
        QCOMPARE(picture::spoken_scroll(model), QStringLiteral("Scroll control, Normal"));
        model.scroll_direction = protocol::REVERSED_SCROLL;
        model.shows_turns = true;
        model.turns_up = 2;
        QCOMPARE(picture::spoken_scroll(model), QStringLiteral("Scroll control, Reversed, turned 2 up, 0 down"));
        // A value that is neither direction is spoken as its number. The comma in the expected
        // start shows that the turns still follow it.
        model.scroll_direction = 5;
        QVERIFY(picture::spoken_scroll(model).startsWith(QStringLiteral("Scroll control, 5,")));
    }

    void texts_fit_their_boxes_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("long_texts");
        // Two scales, two palettes and two lengths of text make eight rows.
        for (const qreal scale : {1.0, 2.0}) {
            for (const bool dark : {false, true}) {
                for (const bool long_texts : {false, true}) {
                    QTest::addRow(
                        "scale %g, %s palette, %s texts", scale, dark ? "dark" : "light", long_texts ? "long" : "short")
                        << scale << dark << long_texts;
                }
            }
        }
    }

    void texts_fit_their_boxes()
    {
        QFETCH(qreal, scale);
        QFETCH(bool, dark);
        QFETCH(bool, long_texts);
        const QPalette palette = dark ? dark_palette() : light_palette();
        const Rendering rendering = render(long_texts ? long_model() : short_model(), palette, scale);
        const QList<picture::DrawnText>& texts = rendering.painted.texts;
        // Each part needs at least one text on average; without this an empty list would pass the
        // loop below unchecked.
        QVERIFY(texts.size() >= picture::PART_COUNT);
        bool any_cut = false;
        for (const picture::DrawnText& text : texts) {
            const QString what = QStringLiteral("'%1' shown as '%2'").arg(text.full, text.shown);
            // Measured for the image the text was drawn on, so that the font gets the same
            // resolution as in the drawing.
            const QFontMetricsF metrics(text.font, &rendering.image);
            QVERIFY2(metrics.horizontalAdvance(text.shown) <= text.box.width() + 0.5, qPrintable(what));
            if (text.elided()) {
                any_cut = true;
                QVERIFY2(text.shown.endsWith(u'\u2026'), qPrintable(what));
                // Without the ellipsis the rest must occur word for word in the full text: "Hello
                // th…" leaves "Hello th". It may start in the middle, as the second line of a
                // string does.
                QVERIFY2(text.full.contains(text.shown.chopped(1)), qPrintable(what));
            }
            // 4.5 is the WCAG minimum for text of normal size.
            QVERIFY2(contrast(text.color, text.background) >= 4.5, qPrintable(what));

            // The ink itself: there, and inside its box.
            const QRectF cap = rendering.painted.layout.parts[std::size_t(text.part)];
            const auto columns = ink_columns(rendering.image, text, cap, scale);
            QVERIFY2(columns, qPrintable(QStringLiteral("no ink for ") + what));
            // One device pixel of tolerance for smoothing and rounding: a box starting at 100
            // allows ink from column 199 at scale 2.
            QVERIFY2(columns->first >= text.box.left() * scale - 1, qPrintable(what));
            QVERIFY2(columns->second <= text.box.right() * scale + 1, qPrintable(what));
        }
        // Works both ways: the short texts must all be whole, and the long ones must include a
        // cut, or the ellipsis checks above would never have run.
        QCOMPARE(any_cut, long_texts);
        if (!long_texts) {
            // A string too wide for one line takes two, whole.
            const auto lines = std::count_if(
                texts.begin(), texts.end(), [](const picture::DrawnText& text) { return text.part == 2; });
            // Part 2 is the third button, which has no name in the short model, so both texts
            // belong to its string.
            QCOMPARE(lines, 2);
        }
    }

    void the_tester_state_shows()
    {
        const QPalette palette = light_palette();
        picture::PictureModel model = short_model();
        // The reference with nothing lit, against which the other two renderings are compared.
        const Rendering plain = render(model, palette, 1);

        model.lit[2] = true;
        const Rendering lit = render(model, palette, 1);
        // A point just inside the cap's corner, clear of the text. At scale 1 logical units and
        // pixels are the same, so it can be used on the image directly.
        const QPointF corner = lit.painted.layout.parts[2].topLeft() + QPointF(6, 6);
        QCOMPARE(lit.image.pixelColor(corner.toPoint()), palette.color(QPalette::Highlight));
        QCOMPARE(plain.image.pixelColor(corner.toPoint()), palette.color(QPalette::Button));

        // Clears the lit button, so that any change left comes from unmatched_lit alone.
        model.lit = {};
        model.unmatched_lit = true;
        const Rendering unmatched = render(model, palette, 1);
        const QRectF body = unmatched.painted.layout.body;
        QVERIFY(unmatched.image != plain.image);
        // The body's outline, dashed in the highlight colour, tells of it.
        const int edge = qRound(body.top() + unmatched.painted.layout.parts[0].height() * 0.035);
        int highlighted = 0;
        // Each match adds 1. The ends of the edge are left out, and a difference below 30 still
        // counts as the highlight colour, for smoothed pixels.
        for (int x = qCeil(body.left() + 20); x < body.right() - 20; ++x)
            highlighted += distance(unmatched.image.pixelColor(x, edge), palette.color(QPalette::Highlight)) < 30;
        // A quarter is enough because the gaps between the dashes show other colours.
        QVERIFY2(highlighted > body.width() / 4, qPrintable(QString::number(highlighted)));
        // The caps must look as they do with nothing lit: the outline tells of an unmatched press
        // without pointing at a button.
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
            const QPoint inside = (unmatched.painted.layout.parts[std::size_t(i)].topLeft() + QPointF(6, 6)).toPoint();
            QCOMPARE(unmatched.image.pixelColor(inside), plain.image.pixelColor(inside));
        }
    }

    void the_drawing_keeps_its_shape()
    {
        // One area far too wide and one far too tall, the second away from the origin, so that
        // either side can be the limit and the offset is tested.
        for (const QRectF area : {QRectF(0, 0, 1000, 100), QRectF(10, 10, 200, 900)}) {
            const picture::PictureLayout layout = picture::layout_in(area);
            QVERIFY(area.contains(layout.body));
            // The proportions are compared to two decimals, which leaves room for rounding.
            QCOMPARE(qRound(layout.body.width() / layout.body.height() * 100), qRound(picture::ASPECT * 100));
            QCOMPARE(layout.part_at(layout.parts[3].center()), std::optional<int>(3));
            // The body's corner lies on the keyboard but on no part, so a click there must find
            // nothing.
            QCOMPARE(layout.part_at(layout.body.topLeft()), std::nullopt);
        }
    }

    void the_sheet_draws_at_real_size()
    {
        // 150 dots per inch, about 5.9 to the millimetre.
        const double dots_per_mm = 150 / 25.4;
        QImage page(qRound(picture::PAGE_WIDTH_MM * dots_per_mm), qRound(picture::PAGE_HEIGHT_MM * dots_per_mm),
            QImage::Format_RGB32);
        // The image must state its resolution before the painter is made, or fonts sized in points
        // would not match the millimetres.
        page.setDotsPerMeterX(qRound(dots_per_mm * 1000));
        page.setDotsPerMeterY(qRound(dots_per_mm * 1000));
        page.fill(Qt::white);
        QPainter painter(&page);
        const picture::SheetDrawn drawn = picture::paint_sheet(painter, long_model(), dots_per_mm);
        // Ends the drawing before the pixels are read.
        painter.end();

        for (const QRectF& legend : drawn.legends) {
            // Compared in tenths of a millimetre: 180 is 18.0 mm, about 106 pixels here.
            QCOMPARE(qRound(legend.width() / dots_per_mm * 10), 180);
            QCOMPARE(qRound(legend.height() / dots_per_mm * 10), 180);
            QVERIFY(QRectF(page.rect()).contains(legend));
            // The cut line is drawn along the square's top edge.
            int dark = 0;
            // Counts pixels darker than a mid grey along the top edge; a quarter of the width is
            // enough, so the line need not be solid.
            for (int x = qCeil(legend.left()); x < legend.right(); ++x)
                dark += qGray(page.pixel(x, qRound(legend.top()))) < 160;
            QVERIFY2(dark > legend.width() / 4, qPrintable(QString::number(dark)));
        }
        QStringList full;
        for (const picture::DrawnText& text : drawn.texts) {
            full.append(text.full);
            const QFontMetricsF metrics(text.font, &page);
            QVERIFY2(metrics.horizontalAdvance(text.shown) <= text.box.width() + 0.5, qPrintable(text.full));
            // Stricter than on screen: 7 is the enhanced level of WCAG.
            QVERIFY(contrast(text.color, text.background) >= 7);
        }
        QVERIFY(full.contains(picture::LEGEND_NOTE.toString()));
        // Looks at the whole text and not at what was shown, so it holds even if the name was cut
        // to fit.
        QVERIFY(full.contains(QStringLiteral("A very long name for a button")));
        QVERIFY(full.contains(QStringLiteral("Scroll direction")));
        QVERIFY(full.contains(QStringLiteral("Reversed")));
        // The tester's state stays off paper.
        QVERIFY(!full.contains(QStringLiteral("12 up, 345 down")));
    }

    void sheet_files()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("sheet.png"));
        // An empty string means that the sheet was written.
        QCOMPARE(picture::write_sheet(png, short_model(), nullptr), QString());
        QImageReader reader(png);
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(2480, 3508)); // A4 at 300 dots per inch
        // 300 dots per inch are 300 / 0.0254 = 11811 per metre. A file without this would print at
        // the wrong size, whatever its pixels.
        QCOMPARE(image.dotsPerMeterX(), 11811);

        // Capitals in the extension must be recognised as well.
        const QString pdf = dir.filePath(QStringLiteral("sheet.PDF"));
        QCOMPARE(picture::write_sheet(pdf, short_model(), nullptr), QString());
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first five bytes of a PDF, which shows that the format follows the extension.
        QVERIFY(file.read(5) == "%PDF-");

        const QString wrong = dir.filePath(QStringLiteral("sheet.txt"));
        QVERIFY(picture::write_sheet(wrong, short_model(), nullptr).contains(QStringLiteral(".pdf, .svg or .png")));
        // The extension is refused before a file is created, so nothing is left behind.
        QVERIFY(!QFile::exists(wrong));
        const QString nowhere = dir.filePath(QStringLiteral("missing/sheet.pdf"));
        // The folder does not exist and is not made; the message has to name the path that failed.
        QVERIFY(picture::write_sheet(nowhere, short_model(), nullptr).contains(nowhere));
        // With a null third argument PNG and PDF succeed above, while .svg is expected to give a
        // message that mentions SVG.
        QVERIFY(picture::write_sheet(dir.filePath(QStringLiteral("s.svg")), short_model(), nullptr)
                    .contains(QStringLiteral("SVG")));
    }
};

// Makes a full QApplication, which the styles, palettes and fonts here need; a QCoreApplication
// would not do.
QTEST_MAIN(TestPicture)
#include "test_picture.moc"
