/*
 * Checks the azimuthal map's geometry as plain numbers, mostly for a 400x300 area whose circle has
 * its centre at (200, 150), radius 110 and scale 110 / 171. Most slots get a geometry from
 * mapGeometry() and hand it to the function under test, then compare the points, lines or
 * rectangles that come back. Slots with a _data partner run once for each of its rows. The class
 * has no fields, so no slot depends on what another left behind or on their order. A widget is
 * painted in one slot to tie its recorded values to the same numbers, and lends its font in
 * another.
 */
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

#include "widgets/cazimuthalgeometry.h"
#include "widgets/cvorlaneazimuthalwidget.h"

namespace {
// Turns a rectangle into text for failure messages: QRect(326, 20, 53, 26) becomes "326,20 53x26".
QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

// The map's geometry on its own: the compass for a size, ticks, labels, the displays' places and
// the bands along an arrow.
class TestAzimuthalGeometry : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void headingPoints_data();
    void headingPoints();
    void ticksAreLongEveryThirtyDegreesButEast();
    void degreeLabelsSitAtTheirHeadings();
    void fixedLabelsStepOutwards();
    void displayLayout_data();
    void displayLayout();
    void degreeLabelsStayInsideClearOfTicks_data();
    void degreeLabelsStayInsideClearOfTicks();
    void bandsCoverTheArrow_data();
    void bandsCoverTheArrow();
};

// Each row gives a size with the circle and the font sizes it must lead to. The centre is half the
// width and half the height, and the shorter side decides the radius.
void TestAzimuthalGeometry::geometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("centerX");
    QTest::addColumn<double>("centerY");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("labelPixels");
    QTest::addColumn<int>("captionPixels");

    // Half the shorter side less the margin gives the radius: 300 / 2 - 40 = 110. The drawing is
    // laid out for a radius of 171, so the scale is 110 / 171, about 0.64.
    QTest::newRow("400x300") << QSize(400, 300) << 110.0 << 200.0 << 150.0 << 110.0 / 171 << 10 << 10;
    // Past about 350 px the labels need more than the 40 px margin: the circle leaves them room.
    const double large = 400 * 171 / (171 + CAzimuthalGeometry::LabelRoom);
    // The labels' room grows with the scale, so the radius solves r + LabelRoom * r / 171 = 400,
    // where 400 is half of the shorter side, the width here. The formula above is that equation
    // solved for r.
    QTest::newRow("800x900 large") << QSize(800, 900) << large << 400.0 << 450.0 << large / 171 << 21 << 16;
}

void TestAzimuthalGeometry::geometry()
{
    QFETCH(QSize, size);
    QFETCH(double, radius);
    QFETCH(double, centerX);
    QFETCH(double, centerY);
    QFETCH(double, scale);
    QFETCH(int, labelPixels);
    QFETCH(int, captionPixels);

    const auto g = CAzimuthalGeometry::mapGeometry(size.width(), size.height());
    // QCOMPARE on doubles allows for rounding, so the quotients in the rows need not match the
    // code's order of operations bit for bit.
    QCOMPARE(g.radius, radius);
    QCOMPARE(g.centerX, centerX);
    QCOMPARE(g.centerY, centerY);
    QCOMPARE(g.scale, scale);
    QCOMPARE(CAzimuthalGeometry::degreeLabelPixelSize(g.radius), labelPixels);
    QCOMPARE(CAzimuthalGeometry::captionPixelSize(g.radius), captionPixels);

    // A map-mode paint records the same geometry.
    CVorlaneAzimuthalWidget map;
    map.resize(size);
    // grab() renders the widget without showing it. The resize has to come first, because the
    // values read below belong to the size that was painted.
    map.grab();
    QCOMPARE(map.radius(), radius);
    QCOMPARE(map.centerX(), centerX);
    QCOMPARE(map.centerY(), centerY);
}

void TestAzimuthalGeometry::headingPoints_data()
{
    QTest::addColumn<double>("heading");
    QTest::addColumn<QPointF>("point");

    // Centre (200, 150), distance 100.
    QTest::newRow("north is up") << 0.0 << QPointF(200, 50);
    QTest::newRow("east is right") << 90.0 << QPointF(300, 150);
    QTest::newRow("south is down") << 180.0 << QPointF(200, 250);
    QTest::newRow("west is left") << 270.0 << QPointF(100, 150);
    QTest::newRow("north-east") << 45.0 << QPointF(200 + 100 / std::sqrt(2.0), 150 - 100 / std::sqrt(2.0));
}

// Runs a compass heading through both steps the map uses: headingToAngle() gives a mathematical
// angle, and pointAt() goes that way from the centre with y growing downwards.
void TestAzimuthalGeometry::headingPoints()
{
    QFETCH(double, heading);
    QFETCH(QPointF, point);

    const QPointF p = CAzimuthalGeometry::pointAt(200, 150, CAzimuthalGeometry::headingToAngle(heading), 100);
    QVERIFY2(std::fabs(p.x() - point.x()) < 1e-6 && std::fabs(p.y() - point.y()) < 1e-6,
             qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // East could be 0 or 360 degrees and give the same point. The function returns 360, and this
    // pins that number for code that compares or subtracts angles.
    if (heading == 90.0)
        QCOMPARE(CAzimuthalGeometry::headingToAngle(heading), 360.0);
}

// Ticks come in steps of 10 mathematical degrees, counted from east, so index i stands at 10 * i
// and not at that compass heading.
void TestAzimuthalGeometry::ticksAreLongEveryThirtyDegreesButEast()
{
    const auto g = CAzimuthalGeometry::mapGeometry(400, 300);
    const QList<QLineF> ticks = CAzimuthalGeometry::majorTicks(g);
    QCOMPARE(ticks.size(), 36);
    // At this size a short tick is 16 * 0.643 = 10.3 px and a long one 26 * 0.643 = 16.7 px.
    const double shortLength = 16 * g.scale;
    const double longLength = 26 * g.scale;
    for (int i = 0; i < ticks.size(); ++i) {
        const int a = 10 * i;
        // 0 is a multiple of 30 as well, so east has to be ruled out by name. That leaves 11 long
        // ticks of the 36.
        const bool isLong = a != 0 && a % 30 == 0;
        QVERIFY2(std::fabs(ticks.at(i).length() - (isLong ? longLength : shortLength)) < 1e-6,
                 qPrintable(QStringLiteral("angle %1 length %2").arg(a).arg(ticks.at(i).length())));
        // Every tick starts inside the circle, on its own radius.
        QVERIFY(std::fabs(QLineF(QPointF(200, 150), ticks.at(i).p1()).length() - (110 - 12 * g.scale)) < 1e-6);
    }
    // Mathematical angle 90 is north: long; 0 is east: short.
    QVERIFY(ticks.at(9).length() > ticks.at(0).length());
}

// Works back from each anchor to a heading and a distance, so the label's value, direction and
// distance are checked against each other and not against a copy of the formula.
void TestAzimuthalGeometry::degreeLabelsSitAtTheirHeadings()
{
    const auto g = CAzimuthalGeometry::mapGeometry(400, 300);
    const QList<CAzimuthalGeometry::DegreeLabel> labels = CAzimuthalGeometry::degreeLabels(g);
    QCOMPARE(labels.size(), 12);
    for (int k = 0; k < 12; ++k) {
        const auto &label = labels.at(k);
        QCOMPARE(label.value, 30 * k);
        // Direction of the anchor seen from the centre, as a compass heading.
        const double dx = label.anchor.x() - 200;
        // Screen y grows downwards. Taking it from the centre's y makes up positive, as atan2
        // expects.
        const double dy = 150 - label.anchor.y();
        // Due west has dx < 0 and dy = 0, so atan2 gives 180 degrees and the heading comes out as
        // -90. The step below turns that into 270.
        double heading = 90 - std::atan2(dy, dx) * 180 / M_PI;
        if (heading < 0)
            heading += 360;
        double off = std::fabs(heading - 30 * k);
        // Measures the shorter way round: a north label found at 359.5 is 0.5 degrees off, not
        // 359.5.
        off = std::min(off, 360 - off);
        QVERIFY2(off < 1.0, qPrintable(QStringLiteral("label %1 at heading %2").arg(30 * k).arg(heading)));
        // The labels for 30, 60 and 90 are left-aligned and sit 20 units beyond the circle, the
        // others 35. Here that is about 122.9 and 132.5 px from the centre.
        const bool closer = k >= 1 && k <= 3;
        QCOMPARE(label.leftAligned, closer);
        const double distance = QLineF(QPointF(200, 150), label.anchor).length();
        QVERIFY(std::fabs(distance - (110 + (closer ? 20 : 35) * g.scale)) < 1e-6);
    }
}

// Label n stands (n + 1) sixths of the radius out, plus 5 scaled units. Towards heading 90 that
// puts index 0 at x = 221.5 and index 2 at x = 258.2, both level with the centre.
void TestAzimuthalGeometry::fixedLabelsStepOutwards()
{
    const auto g = CAzimuthalGeometry::mapGeometry(400, 300);
    const QPointF first = CAzimuthalGeometry::fixedLabelPosition(g, 0, 90);
    const QPointF third = CAzimuthalGeometry::fixedLabelPosition(g, 2, 90);
    QVERIFY(std::fabs(first.y() - 150) < 1e-9);
    QVERIFY(std::fabs(first.x() - (200 + 110.0 / 6 + 5 * g.scale)) < 1e-9);
    QVERIFY(std::fabs(third.x() - (200 + 3 * 110.0 / 6 + 5 * g.scale)) < 1e-9);
}

void TestAzimuthalGeometry::displayLayout_data()
{
    QTest::addColumn<bool>("mapMode");
    QTest::addColumn<int>("displays");
    QTest::addColumn<int>("antennas");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("rects");

    // f = 400 * 90 / 672 = 53.57, g = 26.79
    QTest::newRow("four corners") << true << 4 << 4 << QSize(400, 300)
                                  << QList<QRect>{QRect(326, 20, 53, 26), QRect(326, 253, 53, 26),
                                                  QRect(20, 253, 53, 26), QRect(20, 20, 53, 26)};
    // f = 90, g = 45, middle = (400 - 20 - 45) / 2
    QTest::newRow("six around") << true << 6 << 6 << QSize(672, 400)
                                << QList<QRect>{QRect(562, 20, 90, 45),  QRect(562, 167, 90, 45),
                                                QRect(562, 335, 90, 45), QRect(20, 335, 90, 45),
                                                QRect(20, 167, 90, 45),  QRect(20, 20, 90, 45)};
    // Five displays have no arrangement on the map. The empty list stands for that, so a caller
    // must be ready for fewer rectangles than displays.
    QTest::newRow("five stay") << true << 5 << 5 << QSize(400, 300) << QList<QRect>();
    QTest::newRow("none") << true << 0 << 0 << QSize(400, 300) << QList<QRect>();
    // The strip keeps its top 20 px free and shares the width by antenna: 300 / 3 = 100 wide and
    // 100 - 20 = 80 high.
    QTest::newRow("strip of three") << false << 3 << 3 << QSize(300, 100)
                                    << QList<QRect>{QRect(0, 20, 100, 80), QRect(100, 20, 100, 80),
                                                    QRect(200, 20, 100, 80)};
    // Cells follow the model's antenna count, not the display count.
    QTest::newRow("strip of uneven cells")
        << false << 2 << 3 << QSize(100, 60) << QList<QRect>{QRect(0, 20, 33, 40), QRect(33, 20, 33, 40)};
    // Without antennas there is no cell width to work out, as it would mean dividing by zero, so
    // the list is empty even with two displays.
    QTest::newRow("strip without antennas") << false << 2 << 0 << QSize(100, 60) << QList<QRect>();
}

void TestAzimuthalGeometry::displayLayout()
{
    QFETCH(bool, mapMode);
    QFETCH(int, displays);
    QFETCH(int, antennas);
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, rects);

    QCOMPARE(CAzimuthalGeometry::displayLayout(mapMode, displays, antennas, size.width(), size.height()), rects);
}

void TestAzimuthalGeometry::degreeLabelsStayInsideClearOfTicks_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("400x300") << QSize(400, 300);
    QTest::newRow("441x350 default map") << QSize(441, 350);
    QTest::newRow("500x500") << QSize(500, 500);
    QTest::newRow("800x900") << QSize(800, 900);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1080x1920") << QSize(1080, 1920);
    QTest::newRow("3840x2160") << QSize(3840, 2160);
}

// Measures the real text boxes, so the outcome depends on the font in use as well as on the
// geometry. The sizes cover both sides of the point where the labels' room replaces the fixed
// margin.
void TestAzimuthalGeometry::degreeLabelsStayInsideClearOfTicks()
{
    QFETCH(QSize, size);
    const auto g = CAzimuthalGeometry::mapGeometry(size.width(), size.height());
    // The font as the paint sets it up.
    CVorlaneAzimuthalWidget map;
    QFont font = map.font();
    font.setPixelSize(CAzimuthalGeometry::degreeLabelPixelSize(g.radius));
    font.setWeight(QFont::Bold);
    const QFontMetrics metrics(font);
    const QList<QLineF> ticks = CAzimuthalGeometry::majorTicks(g);

    for (const auto &label : CAzimuthalGeometry::degreeLabels(g)) {
        const QRect box = CAzimuthalGeometry::degreeLabelRect(label, metrics, size);
        QVERIFY2(QRect(QPoint(0, 0), size).contains(box), qPrintable(QStringLiteral("label %1 at %2,%3 %4x%5")
                                                                         .arg(label.value)
                                                                         .arg(box.x())
                                                                         .arg(box.y())
                                                                         .arg(box.width())
                                                                         .arg(box.height())));
        // No tick mark runs through the text.
        for (const QLineF &tick : ticks) {
            // Samples 101 points along the tick. Even at 3840x2160 a long tick is 26 * radius /
            // 171 with a radius below 1080, under 165 px, so the samples lie less than 2 px apart.
            for (int step = 0; step <= 100; ++step) {
                const QPointF p = tick.pointAt(step / 100.0);
                QVERIFY2(
                    !QRectF(box).contains(p),
                    qPrintable(QStringLiteral("label %1 on the tick at %2,%3").arg(label.value).arg(p.x()).arg(p.y())));
            }
        }
    }
}

// The bands along an arrow hold every pixel its outline touches, at any slant, and leave out most
// of a slanted arrow's box.
void TestAzimuthalGeometry::bandsCoverTheArrow_data()
{
    QTest::addColumn<double>("heading");
    QTest::addColumn<int>("bandHeight");
    // Upright and level arrows, slight slants and steep ones in several quadrants, as the bands
    // differ most between these.
    for (const double heading : {0.0, 3.5, 30.0, 45.0, 89.0, 90.0, 135.0, 200.0, 271.5})
        QTest::newRow(qPrintable(QStringLiteral("%1 degrees").arg(heading))) << heading << 16;
    QTest::newRow("one-row bands") << 45.0 << 1;
    QTest::newRow("one band") << 30.0 << 1000;
}

void TestAzimuthalGeometry::bandsCoverTheArrow()
{
    QFETCH(double, heading);
    QFETCH(int, bandHeight);
    // An arrow's outline as the map places it: 30 px wide, 440 px long, about its pivot.
    QTransform placed;
    // The transform rotates first and moves afterwards, so the arrow turns about (0, 0) of its own
    // outline. The pivot has fractions so that the edges fall between pixels.
    placed.translate(400.3, 300.6);
    placed.rotate(heading);
    const QPolygonF outline = placed.map(QPolygonF(QRectF(-15, -360, 30, 440)));
    const int margin = 3;
    const QRegion bands = CAzimuthalGeometry::bandsCovering(outline, bandHeight, margin);

    QImage drawn(800, 800, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // An upright arrow reaches up to y = 300.6 - 360 = -59.4, above the image. Drawing it 100
        // px lower keeps it inside, and the loop below takes the 100 off again.
        painter.translate(0, 100);
        painter.drawPolygon(outline);
    }
    // Grows to the box around all the missed pixels, so one failure message shows where the gap
    // is.
    QRect missed;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (qAlpha(drawn.pixel(x, y)) != 0 && !bands.contains(QPoint(x, y - 100)))
                missed |= QRect(x, y - 100, 1, 1);
        }
    }
    QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("not covered: ") + describe(missed)));

    // Well within the margin of the outline's box, and for a slanted arrow far less than the box.
    const QRect box = outline.boundingRect().toAlignedRect();
    QVERIFY(box.adjusted(-margin - 1, -margin - 1, margin + 1, margin + 1).contains(bands.boundingRect()));
    // The rectangles of a QRegion do not overlap, so their areas add up without counting a pixel
    // twice.
    int area = 0;
    for (const QRect &r : bands)
        area += r.width() * r.height();
    // 0 for an upright or level arrow and 1 at 45 degrees. At 30 degrees it is 0.87 and the area
    // is checked; at 3.5 it is 0.12 and is not, since there the arrow fills much of its box.
    const double slant = std::fabs(std::sin(2 * qDegreesToRadians(heading)));
    if (bandHeight <= 16 && slant > 0.5)
        QVERIFY2(area < box.width() * box.height() / 2,
                 qPrintable(QStringLiteral("%1 of %2 x %3").arg(area).arg(box.width()).arg(box.height())));
}

// The class is declared in this source file, so its moc output has to be included after it for the
// slots to be found.
QTEST_MAIN(TestAzimuthalGeometry)
#include "tst_cazimuthalgeometry.moc"
