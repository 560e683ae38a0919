/*
 * Checks how C4SAnchorLayout turns anchors and a container size into widget rectangles. The rows
 * of geometry_data() feed geometry(), which runs once per row and calls the static geometryFor()
 * without creating a widget. The other tests go through a layout object: widgets are added with
 * their anchors, then apply() sets their geometry for a given width and height.
 */
#include <QtTest>

#include <QWidget>

#include "widgets/c4sanchorlayout.h"

using Anchors = C4SAnchorLayout::Anchors;
// QTest stores column values through Qt's meta-type system, so the anchors column needs Anchors
// declared there.
Q_DECLARE_METATYPE(C4SAnchorLayout::Anchors)

class TestC4SAnchorLayout : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void applyPlacesEveryLiveWidget();
    void addingAgainReplacesTheAnchors();
};

void TestC4SAnchorLayout::geometry_data()
{
    QTest::addColumn<Anchors>("anchors");
    QTest::addColumn<QSize>("container");
    QTest::addColumn<QRect>("expected");

    // The first four arguments are fractions of the container for left, top, right and bottom; the
    // last four are pixel offsets added to them. The right edge is exclusive, so 10 to 60 gives a
    // width of 50.
    QTest::newRow("fixed offsets") << C4SAnchorLayout::anchors(0, 0, 0, 0, 10, 5, 60, 25) << QSize(400, 90)
                                   << QRect(10, 5, 50, 20);
    QTest::newRow("whole container with margins")
        << C4SAnchorLayout::anchors(0, 0, 1, 1, 10, 10, -10, -10) << QSize(400, 90) << QRect(10, 10, 380, 70);
    QTest::newRow("fractions of width and height")
        << C4SAnchorLayout::anchors(0.25, 0.5, 0.75, 1.0) << QSize(400, 90) << QRect(100, 45, 200, 45);
    QTest::newRow("centred on the middle line")
        << C4SAnchorLayout::anchors(0.5, 0.5, 0.5, 0.5, -20, -15, 20, 15) << QSize(300, 80) << QRect(130, 25, 40, 30);
    // 33.3 rounds to 33 and 66.7 to 67, so the width is 67 - 33 = 34.
    QTest::newRow("fractions round to the nearest pixel")
        << C4SAnchorLayout::anchors(1.0 / 3, 0, 2.0 / 3, 1) << QSize(100, 10) << QRect(33, 0, 34, 10);
    // Left is 100 + 10 = 110 and right is 100 - 10 = 90; the negative width becomes 0 while left
    // and top keep their values.
    QTest::newRow("sides crossed collapse to nothing")
        << C4SAnchorLayout::anchors(0.5, 0.5, 0.5, 0.5, 10, 10, -10, -10) << QSize(200, 100) << QRect(110, 60, 0, 0);
    QTest::newRow("empty container") << C4SAnchorLayout::anchors(0, 0, 1, 1, 4, 4, -4, -4) << QSize(0, 0)
                                     << QRect(4, 4, 0, 0);
}

void TestC4SAnchorLayout::geometry()
{
    QFETCH(Anchors, anchors);
    QFETCH(QSize, container);
    QFETCH(QRect, expected);
    QCOMPARE(C4SAnchorLayout::geometryFor(anchors, container.width(), container.height()), expected);
}

void TestC4SAnchorLayout::applyPlacesEveryLiveWidget()
{
    QWidget parent;
    auto *left = new QWidget(&parent);
    auto *right = new QWidget(&parent);
    C4SAnchorLayout layout;
    layout.addWidget(left, C4SAnchorLayout::anchors(0, 0, 0.5, 1));
    layout.addWidget(right, C4SAnchorLayout::anchors(0.5, 0, 1, 1));
    layout.addWidget(nullptr, C4SAnchorLayout::anchors(0, 0, 1, 1));
    QCOMPARE(layout.count(), 2);

    layout.apply(200, 50);
    QCOMPARE(left->geometry(), QRect(0, 0, 100, 50));
    QCOMPARE(right->geometry(), QRect(100, 0, 100, 50));

    // A widget that went away is skipped, the others follow the new size.
    delete left;
    QCOMPARE(layout.count(), 1);
    layout.apply(400, 60);
    QCOMPARE(right->geometry(), QRect(200, 0, 200, 60));

    layout.removeWidget(right);
    QVERIFY(!layout.contains(right));
    // Once removed, the widget must keep its last geometry when a new size is applied.
    layout.apply(100, 10);
    QCOMPARE(right->geometry(), QRect(200, 0, 200, 60));
}

void TestC4SAnchorLayout::addingAgainReplacesTheAnchors()
{
    QWidget parent;
    auto *widget = new QWidget(&parent);
    C4SAnchorLayout layout;
    layout.addWidget(widget, C4SAnchorLayout::anchors(0, 0, 1, 1));
    layout.addWidget(widget, C4SAnchorLayout::anchors(0, 0, 0, 0, 1, 2, 11, 22));
    QCOMPARE(layout.count(), 1);
    layout.apply(500, 500);
    QCOMPARE(widget->geometry(), QRect(1, 2, 10, 20));
}

QTEST_MAIN(TestC4SAnchorLayout)
#include "tst_c4sanchorlayout.moc"
