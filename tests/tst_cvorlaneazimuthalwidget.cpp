/*
 * Runs the azimuthal map widget against real windows, off-screen images and files on disk, and
 * checks its antenna bookkeeping, its settings writes and its painting. A test typically builds a
 * TestModel or loose antennas, hands them to a map, which makes one display for each adopted
 * antenna, and then reads back state, signals or pixels. The tests share two paths on disk, the
 * settings file and the map image beside the executable, so both are deleted around each test. The
 * painting tests rest on one comparison: what partial or cached drawing left behind against a
 * rendering made with the layer cache turned off. Order matters in them, because such a rendering
 * repaints the whole map and wipes out the evidence.
 */
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <sys/stat.h>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/cazimuthalgeometry.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include "support/maptesting.h"

using namespace MapTesting;

namespace {

QString mapImagePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/AzimuthalMap.png");
}

// Copies the settings file into a plain map, so that two snapshots taken at different times can be
// compared with one equality check.
QMap<QString, QVariant> iniContents()
{
    QSettings s(CSettingsRecord::filePath(), QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString &key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

// Where what the window shows differs from a full rendering of the map, drawn without its cached
// layers; empty when alike. The map then draws its layers anew on its next paint.
QRect differenceFromFullRendering(CVorlaneAzimuthalWidget &map)
{
    // The window's pixels have to be taken first: the grab below paints the whole map, and would
    // hide anything a partial repaint had left stale. Both pictures are converted to RGB32 so that
    // their pixel values compare directly.
    const QImage shown = map.screen()->grabWindow(map.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    map.setBackgroundCacheEnabled(false);
    const QImage full = map.grab().toImage().convertToFormat(QImage::Format_RGB32);
    map.setBackgroundCacheEnabled(true);
    // Pictures of different size count as differing everywhere, which also keeps the loop below
    // from reading outside the smaller one.
    if (shown.size() != full.size())
        return full.rect();
    // Starts null, and uniting a null rectangle with another gives the other. If pixels 3,4 and
    // 10,6 differ, the result is 3,4 8x3: a bounding box, so it may also cover pixels that agree.
    QRect differs;
    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            if (shown.pixel(x, y) != full.pixel(x, y))
                differs |= QRect(x, y, 1, 1);
        }
    }
    return differs;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Detail in every pixel, so a scaling or a clipping that differs anywhere shows.
QImage detailedPicture(const QSize &size)
{
    // Pixel (40, 20), for example, gets red 280 % 256 = 24, green 260 % 256 = 4 and blue 60 * 5 =
    // 300 % 256 = 44, since 40 ^ 20 is 60. Neighbouring pixels differ, so even a shift by one
    // pixel is noticed.
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x ^ y) * 5) % 256));
    }
    return picture;
}

// Event filter that notes the area of each paint event sent to the watched widget. The rects keep
// the events apart, to judge their size one by one; the region sums up the exact areas, to ask
// whether some place was painted at all.
struct PaintRecorder : QObject
{
    QList<QRect> rects;
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            rects.append(static_cast<QPaintEvent *>(event)->rect());
            region += static_cast<QPaintEvent *>(event)->region();
        }
        // False passes the event on; true would swallow it and the widget would not be painted.
        return false;
    }
};

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each run, including each
// row of a _data slot. A failed check returns from the test at once, so leftovers have to be
// removed in cleanup and not at the end of a test.
class TestAzimuthalWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resizePlacesDisplays_data();
    void resizePlacesDisplays();

    void adoptingAntennas();
    void selectionStepMovesPanelDisplay();
    void currentAntennaByRotor();
    void setCurrentTarget_data();
    void setCurrentTarget();
    void turnToBoxMovesFixedAntenna();
    void turnToBoxIgnoredWhileRotating();
    void updateDisplayStatesAndSync();
    void fixedDisplayChangeSavesOnlyItsAngle();
    void controllerWithoutInterfaceModesHidesMap();


    void paintsMapImageFromApplicationDirectory();
    void mapImageReadWhenFirstShown_data();
    void mapImageReadWhenFirstShown();
    void mapImageNeverReadFromAFifo();
    void cachedBackgroundGivesTheSamePixels_data();
    void cachedBackgroundGivesTheSamePixels();
    void zoomStopsAboveZero_data();
    void zoomStopsAboveZero();
    void cornerButtonClearOfDisplaysAndCaptions_data();
    void cornerButtonClearOfDisplaysAndCaptions();
    void stripModeBackground();
    void repaintsOnlyWhenAsked();
    void animationRepaintsOnlyTheArrow();
    void monitoringPassRepaintsOnlyWhatChanged_data();
    void monitoringPassRepaintsOnlyWhatChanged();
};

// Removes what an aborted earlier run may have left, since a map reads the image at its first
// painting and stale settings would leak into the comparisons.
void TestAzimuthalWidget::init()
{
    QFile::remove(CSettingsRecord::filePath());
    QFile::remove(mapImagePath());
}

void TestAzimuthalWidget::cleanup()
{
    QFile::remove(CSettingsRecord::filePath());
    QFile::remove(mapImagePath());
}

// With five antennas the layout function has no places to offer, and the displays must then stay
// where they are.
void TestAzimuthalWidget::resizePlacesDisplays_data()
{
    QTest::addColumn<int>("antennas");
    QTest::addColumn<bool>("moved");

    QTest::newRow("four") << 4 << true;
    QTest::newRow("five") << 5 << false;
    QTest::newRow("six") << 6 << true;
}

void TestAzimuthalWidget::resizePlacesDisplays()
{
    QFETCH(int, antennas);
    QFETCH(bool, moved);

    TestModel model(antennas);
    CVorlaneAzimuthalWidget map;
    // Attaching the map makes it adopt the model's antennas and create their displays, so this has
    // to come before the loop over displays().
    model.setAzimuthalWiget(&map);
    map.setController(&model);
    // A place unlike any the layout gives, which makes an untouched display recognisable.
    const QRect parked(1, 2, 30, 15);
    for (CRotationDigitalDisplayWidget *d : map.displays())
        d->setGeometry(parked);

    // The displays are parked before this, so that the resize event, which a hidden widget gets
    // when it is shown, is what moves them.
    map.resize(400, 300);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));

    // The expected places come from the same geometry function, so the test checks that the map
    // applies the layout, not the numbers in it.
    const QList<QRect> expected = CAzimuthalGeometry::displayLayout(true, antennas, antennas, 400, 300);
    // Ties the empty layout to the "five" row and guards the loop below, which looks into the list
    // when the displays are expected to move.
    QCOMPARE(expected.isEmpty(), !moved);
    for (int i = 0; i < antennas; ++i)
        QCOMPARE(map.displays().at(i)->geometry(), moved ? expected.at(i) : parked);
}

void TestAzimuthalWidget::adoptingAntennas()
{
    TestModel model(4); // antenna 1 on rotor 0, 2 on rotor 1, 3 and 4 fixed (default rotor ids)
    CVorlaneAzimuthalWidget map;
    // The spy has to exist before the map is attached, because the signal it waits for is sent
    // during adoption.
    QSignalSpy current(&map, &CVorlaneAzimuthalWidget::onCurrentAntennaChanged);

    model.setAzimuthalWiget(&map);

    const QList<CVorlaneAntenna *> antennas = model.antennas();
    QCOMPARE(map.antennaCount(), 4);
    QCOMPARE(map.displays().size(), 4);
    QCOMPARE(current.count(), 1); // only the first adoption chooses
    QCOMPARE(current.at(0).at(0).value<CVorlaneAntenna *>(), antennas.at(0));
    QCOMPARE(map.currentAntenna(), antennas.at(0));
    for (int i = 0; i < 4; ++i) {
        CRotationDigitalDisplayWidget *display = map.displays().at(i);
        QCOMPARE(map.antennaAt(i), antennas.at(i));
        QCOMPARE(display->parentWidget(), &map);
        // The antenna is stored on the display as an untyped pointer, so code that reads the
        // property has to ask for a void pointer and not for the antenna class.
        QCOMPARE(display->property("antenna").userType(), int(QMetaType::VoidStar));
        QCOMPARE(map.displayForAntenna(antennas.at(i)), display);
        QCOMPARE(antennas.at(i)->mapWidget(), &map);
        // A display is locked when its antenna has no rotor. With the default rotor ids that is
        // the third and fourth, while the first two stay open.
        QCOMPARE(display->isLocked(), !antennas.at(i)->hasRotor());
        QCOMPARE(display->isSelected(), i == 0);
    }
    QVERIFY(antennas.at(0)->hasRotor());
    QVERIFY(!antennas.at(2)->hasRotor());
    QVERIFY(!map.displayForAntenna(nullptr));
    // An antenna the map never adopted has no display, and the lookup answers null for it just as
    // it does for a null antenna.
    auto stranger = makeAntenna(7);
    QVERIFY(!map.displayForAntenna(stranger.get()));
}

void TestAzimuthalWidget::selectionStepMovesPanelDisplay()
{
    TestModel model(4);
    CVorlaneRemoteControlWidget panel;
    // The panel is attached before the map, so the choice of the first antenna during adoption
    // already reaches it, as the check on display 0 shows.
    model.setRemoteControlWidget(&panel);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    QCOMPARE(panel.digitalDisplay(), map.displays().at(0));

    // Created after the adoption, so the count starts at zero and covers the explicit selection
    // alone.
    QSignalSpy current(&map, &CVorlaneAzimuthalWidget::onCurrentAntennaChanged);
    map.setCurrentAntenna(model.antennas().at(2));

    QCOMPARE(panel.digitalDisplay(), map.displays().at(2));
    QCOMPARE(current.count(), 1);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(map.displays().at(i)->isSelected(), i == 2);

    // Null is stored but applies nothing.
    map.setCurrentAntenna(nullptr);
    QVERIFY(!map.currentAntenna());
    QCOMPARE(current.count(), 1);
    QCOMPARE(panel.digitalDisplay(), map.displays().at(2));
}

void TestAzimuthalWidget::currentAntennaByRotor()
{
    TestModel model(4);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    // Starts from the last antenna instead of the default first one. A failed lookup that fell
    // back to the first would otherwise go unnoticed.
    map.setCurrentAntenna(model.antennas().at(3));
    QSignalSpy current(&map, &CVorlaneAzimuthalWidget::onCurrentAntennaChanged);

    // No antenna uses rotor 5: the lookup returns null, keeps the current antenna and sends no
    // signal.
    QVERIFY(!map.setCurrentAntennaByRotor(5));
    QCOMPARE(map.currentAntenna(), model.antennas().at(3));
    QCOMPARE(current.count(), 0);

    QCOMPARE(map.setCurrentAntennaByRotor(1), model.antennas().at(1));
    QCOMPARE(map.currentAntenna(), model.antennas().at(1));
    QCOMPARE(current.count(), 1);
    QVERIFY(map.displays().at(1)->isSelected());

    // Several fixed antennas share rotor -1: the first in list order wins.
    QCOMPARE(map.setCurrentAntennaByRotor(-1), model.antennas().at(2));
}

// The antenna stands at 40 degrees in both rows. A target of 40 equals the angle, so nothing is
// pending and it stays; a target of 120 is pending and gives way to the new 77.
void TestAzimuthalWidget::setCurrentTarget_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("expectedTarget");

    QTest::newRow("no pending target keeps it") << 40.0 << 40.0;
    QTest::newRow("pending target is replaced") << 120.0 << 77.0;
}

void TestAzimuthalWidget::setCurrentTarget()
{
    QFETCH(double, target);
    QFETCH(double, expectedTarget);

    CVorlaneAzimuthalWidget map;
    QSignalSpy changed(&map, &CVorlaneAzimuthalWidget::onAntennaTargetChanged);
    map.setCurrentTarget(77); // no current antenna: nothing
    QCOMPARE(changed.count(), 0);

    auto antenna = makeAntenna(0, 40);
    // The first antenna added becomes the current one, which is what setCurrentTarget works on.
    map.addAntenna(antenna.get());
    antenna->setTarget(target);
    map.setCurrentTarget(77);

    // The signal is sent in both rows, so a receiver may not take it as proof that the target has
    // changed.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<CVorlaneAntenna *>(), antenna.get());
    QCOMPARE(antenna->target(), expectedTarget);
    QCOMPARE(antenna->angle(), 40.0);
}

// A fixed antenna has nothing to turn, so a typed angle becomes its angle, target and last target
// at once. For an antenna with a rotor the same call sets the target and leaves the angle to the
// rotor.
void TestAzimuthalWidget::turnToBoxMovesFixedAntenna()
{
    TestModel model(4);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);

    CVorlaneAntenna *fixed = model.antennas().at(2);
    map.setCurrentAntenna(fixed);
    CRotationDigitalDisplayWidget *display = map.displays().at(2);
    // The map answers this signal by saving the angle, as fixedDisplayChangeSavesOnlyItsAngle
    // shows. Moving the display from the map must therefore stay silent, or it would look like a
    // change made at the display.
    QSignalSpy displaySignals(display, &CRotationDigitalDisplayWidget::onRotationChanged);
    map.doChangeTargetAngleValue(123);
    QCOMPARE(fixed->angle(), 123.0);
    QCOMPARE(fixed->target(), 123.0);
    QCOMPARE(fixed->lastTarget(), 123.0);
    QCOMPARE(display->rotation(), 123);
    QCOMPARE(displaySignals.count(), 0);

    CVorlaneAntenna *rotor = model.antennas().at(0);
    rotor->setAngle(10);
    map.setCurrentAntenna(rotor);
    map.doChangeTargetAngleValue(200);
    QCOMPARE(rotor->target(), 200.0);
    QCOMPARE(rotor->angle(), 10.0); // the rotor has to turn there first
    // The angle of 10 set on the antenna above does not reach the display by itself; that takes a
    // syncDisplays call.
    QCOMPARE(map.displays().at(0)->rotation(), 0);
}

void TestAzimuthalWidget::turnToBoxIgnoredWhileRotating()
{
    CVorlaneAzimuthalWidget map;
    map.doChangeTargetAngleValue(50); // no current antenna
    auto antenna = makeAntenna(0, 30);
    map.addAntenna(antenna.get());
    // While the antenna is rotating, the typed value is dropped altogether: neither angle nor
    // target moves from 30.
    antenna->setRotating(true);
    map.doChangeTargetAngleValue(50);
    QCOMPARE(antenna->angle(), 30.0);
    QCOMPARE(antenna->target(), 30.0);
}

void TestAzimuthalWidget::updateDisplayStatesAndSync()
{
    TestModel model(4);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    const QList<CVorlaneAntenna *> antennas = model.antennas();
    antennas.at(0)->setEnabled(true);
    antennas.at(1)->setEnabled(false);
    antennas.at(2)->setEnabled(true);
    antennas.at(3)->setEnabled(false);

    // A rotor antenna that loses its rotor gets a locked display only when asked.
    antennas.at(0)->setRotorIndex(-1);
    // The first argument decides whether locks follow the rotors. Passing false leaves display 0
    // open although its antenna has just lost its rotor, yet the enabled states are still brought
    // up to date.
    map.updateDisplayStates(false, true);
    QVERIFY(!map.displays().at(0)->isLocked());
    QCOMPARE(map.displays().at(1)->isEnabled(), false);
    QCOMPARE(map.displays().at(2)->isEnabled(), true);
    map.updateDisplayStates(true, false);
    QVERIFY(map.displays().at(0)->isLocked());
    QCOMPARE(map.displays().at(3)->isEnabled(), false);

    // Displays show whole degrees with the fraction cut off: 45.9 becomes 45, and 359.99 becomes
    // 359, where rounding would have given 360.
    antennas.at(0)->setAngle(45.9);
    antennas.at(1)->setAngle(359.99);
    antennas.at(2)->setAngle(7);
    map.displays().at(2)->setBusy(true); // the operator is turning it: unforced update dropped
    map.syncDisplays();
    QCOMPARE(map.displays().at(0)->rotation(), 45);
    QCOMPARE(map.displays().at(1)->rotation(), 359);
    // Still 0 and not 7, because a busy display refuses the update.
    QCOMPARE(map.displays().at(2)->rotation(), 0);
}

void TestAzimuthalWidget::fixedDisplayChangeSavesOnlyItsAngle()
{
    {
        CSettingsRecord record;
        // The second antenna below stands at 0 while the file says 11. If the map saved all its
        // angles instead of the changed one, this entry would become 0 and the comparison would
        // fail.
        record.angles[1] = 11;
        record.angles[2] = 22;
        record.names[2] = QStringLiteral("Dipole");
        record.label = QStringLiteral("Box A");
        record.save();
    }
    const QMap<QString, QVariant> before = iniContents();

    CVorlaneAzimuthalWidget map;
    auto first = makeAntenna(0, 0);
    auto second = makeAntenna(1, 0);
    auto third = makeAntenna(2, 22);
    map.addAntenna(first.get());
    map.addAntenna(second.get());
    map.addAntenna(third.get());

    // Sending the display's own signal stands in for an operator turning it.
    emit map.displays().at(2)->onRotationChanged(123);

    QMap<QString, QVariant> after = iniContents();
    // Keys in the file count from one, so index 2 in the record and in the map is stored as
    // Angles3.
    QCOMPARE(after.value(QStringLiteral("Angles3")).toDouble(), 123.0);
    // Puts the old value back into the new snapshot. The two must then be equal as a whole, which
    // shows that no other key was changed, added or dropped.
    after.insert(QStringLiteral("Angles3"), before.value(QStringLiteral("Angles3")));
    QCOMPARE(after, before);
    QCOMPARE(map.currentAntenna(), first.get()); // only the start of a change makes it current
}

void TestAzimuthalWidget::controllerWithoutInterfaceModesHidesMap()
{
    QWidget window;
    CVorlaneAzimuthalWidget *shown = new CVorlaneAzimuthalWidget(&window);
    CVorlaneAzimuthalWidget *hidden = new CVorlaneAzimuthalWidget(&window);
    TestModel modes(4, true);
    TestModel noModes(4, false);
    shown->setController(&modes);
    hidden->setController(&noModes);
    // Showing a window also shows its children, except those hidden explicitly before. The
    // controllers are set first, so the map without interface modes has to stay hidden here.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(shown->isVisible());
    QVERIFY(!hidden->isVisible());
    QCOMPARE(hidden->controller(), &noModes);
}

void TestAzimuthalWidget::paintsMapImageFromApplicationDirectory()
{
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(QColor(200, 0, 200));
    QVERIFY(image.save(mapImagePath()));

    CVorlaneAzimuthalWidget map;
    map.resize(400, 300);
    // R = 110, scale 1.7: the 2:1 image covers x 13..387, y 56.5..243.5.
    QImage shot = map.grab().toImage();
    // Height 150 lies inside the picture's 56.5..243.5, and height 20 in the next check lies above
    // it.
    QCOMPARE(shot.pixelColor(30, 150), QColor(200, 0, 200));
    QVERIFY(shot.pixelColor(30, 20) != QColor(200, 0, 200));

    // Half the picture's width is radius times scale: 110 * 0.5 = 55, and half its height 27.5. It
    // now covers x 145..255 and y 122.5..177.5, so (30, 150) falls outside and (200, 130) inside.
    map.setImageScale(0.5);
    map.update();
    shot = map.grab().toImage();
    QVERIFY(shot.pixelColor(30, 150) != QColor(200, 0, 200)); // smaller image no longer reaches there
    QCOMPARE(shot.pixelColor(200, 130), QColor(200, 0, 200));

    // The file goes first, then the reload: the map has to forget the picture it holds and find
    // nothing in its place.
    QFile::remove(mapImagePath());
    map.reloadMapImage();
    shot = map.grab().toImage();
    QVERIFY(shot.pixelColor(200, 130) != QColor(200, 0, 200));
}

// A FIFO in the image's place would block the window forever on its read: it is left alone and
// the map is drawn without a picture.
void TestAzimuthalWidget::mapImageNeverReadFromAFifo()
{
    // mkfifo fails when the path already exists.
    QFile::remove(mapImagePath());
    QCOMPARE(::mkfifo(QFile::encodeName(mapImagePath()).constData(), 0600), 0);
    CVorlaneAzimuthalWidget map;
    map.resize(400, 300);
    map.setDisplayMode(1);
    map.grab();
    // Loaded means that the map has tried to get its picture, not that it has one: here the flag
    // is set and the image is null.
    QVERIFY(map.isMapImageLoaded());
    QVERIFY(map.mapImage().isNull());
    QVERIFY(QFileInfo(mapImagePath()).exists()); // left where it was
    QFile::remove(mapImagePath());
}

void TestAzimuthalWidget::mapImageReadWhenFirstShown_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("kept");

    // The offscreen screen is 800 x 600 and the map 400 x 300: the screen's longer side bounds it.
    QTest::newRow("huge, scaled down") << QSize(4000, 2000) << QSize(800, 400);
    // Scaling keeps the proportions: 3000 shrinks to 800, so the width becomes 1000 * 800 / 3000 =
    // 266.7, kept as 266.
    QTest::newRow("tall, scaled down") << QSize(1000, 3000) << QSize(266, 800);
    QTest::newRow("small, kept as it is") << QSize(100, 50) << QSize(100, 50);
}

// The file is read at the first painting that needs a picture. Resizing, or painting in strip
// mode, leaves it unread, and a reload merely marks it to be read again.
void TestAzimuthalWidget::mapImageReadWhenFirstShown()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, kept);
    QImage image(stored, QImage::Format_RGB32);
    image.fill(QColor(200, 0, 200));
    QVERIFY(image.save(mapImagePath()));

    CVorlaneAzimuthalWidget map;
    map.resize(400, 300);
    QVERIFY(!map.isMapImageLoaded());
    map.setDisplayMode(0);
    map.grab(); // the strip has no picture
    QVERIFY(!map.isMapImageLoaded());

    map.setDisplayMode(1);
    const QImage shot = map.grab().toImage();
    QVERIFY(map.isMapImageLoaded());
    QCOMPARE(map.mapImage().size(), kept);
    // A point 50 pixels below the map's centre at (200, 150), well within the scaled picture.
    QCOMPARE(shot.pixelColor(200, 150 + 50), QColor(200, 0, 200));

    // A new file is read at the next paint, not before.
    QImage other(10, 10, QImage::Format_RGB32);
    other.fill(Qt::green);
    QVERIFY(other.save(mapImagePath()));
    map.reloadMapImage();
    QVERIFY(!map.isMapImageLoaded());
    map.grab();
    QCOMPARE(map.mapImage().size(), QSize(10, 10));
}

void TestAzimuthalWidget::cachedBackgroundGivesTheSamePixels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("image"); // empty: no map image
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("ratio");

    // A value streamed into a row must have exactly the type of its column, here int, so the image
    // formats are passed as integers.
    const int premultiplied = QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("no image") << QSize(400, 300) << 1.7 << QSize() << premultiplied << 1.0;
    QTest::newRow("2:1 image") << QSize(400, 300) << 1.7 << QSize(600, 300) << premultiplied << 1.0;
    QTest::newRow("large, zoomed in") << QSize(1920, 1080) << 3.1 << QSize(700, 700) << premultiplied << 1.0;
    QTest::newRow("zoomed out to the floor") << QSize(800, 600) << 0.1 << QSize(700, 700) << premultiplied << 1.0;
    QTest::newRow("RGB32 target") << QSize(640, 480) << 1.9 << QSize(500, 640) << int(QImage::Format_RGB32) << 1.0;
    QTest::newRow("device pixel ratio 2") << QSize(400, 300) << 1.7 << QSize(600, 300) << premultiplied << 2.0;
}

// Renders the same map three times: while the cache is built, from the finished cache, and with
// the cache off. All three must match to the pixel.
void TestAzimuthalWidget::cachedBackgroundGivesTheSamePixels()
{
    QFETCH(QSize, size);
    QFETCH(double, zoom);
    QFETCH(QSize, image);
    QFETCH(int, format);
    QFETCH(double, ratio);

    if (image.isValid()) {
        // Detail in every pixel, so a scaling that differs anywhere shows.
        QImage picture(image, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, ((x ^ y) * 5) % 256));
        }
        QVERIFY(picture.save(mapImagePath()));
    }

    TestModel model(6);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    map.setController(&model);
    const QList<CVorlaneAntenna *> antennas = model.antennas();
    for (int i = 0; i < antennas.size(); ++i) {
        antennas.at(i)->setEnabled(true);
        // Spreads the six arrows over the compass at 15, 70, 125, 180, 235 and 290 degrees.
        antennas.at(i)->setAngle(15.0 + 55.0 * i);
    }
    // The third antenna stands at 125, so a target of 300 is pending and is part of what gets
    // compared.
    antennas.at(2)->setTarget(300.0);
    map.updateDisplayStates(false, true);
    map.syncDisplays();

    auto render = [&]() {
        // The image is sized in device pixels: a 400 x 300 map at ratio 2 needs 800 x 600. Setting
        // the ratio on the image lets the map go on painting in its own 400 x 300 coordinates.
        QImage target((QSizeF(map.size()) * ratio).toSize(), QImage::Format(format));
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::red); // anything the paint leaves out shows
        map.render(&target);
        return target;
    };

    // A cache made for another size and zoom must not survive the change.
    map.resize(500, 500);
    map.setImageScale(1.3);
    // The result is thrown away; the call is there to fill the cache at the wrong size and zoom.
    render();

    map.resize(size);
    map.setImageScale(zoom);
    const QImage cached = render();
    const QImage again = render(); // drawn from the cache as it stands
    // Comes last, since the two renderings above have to run with the cache in use.
    map.setBackgroundCacheEnabled(false);
    const QImage direct = render();

    QVERIFY(cached == direct);
    QVERIFY(again == direct);
}

void TestAzimuthalWidget::zoomStopsAboveZero_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("kept");

    const double floor = CVorlaneAzimuthalWidget::MinimumImageScale;
    QTest::newRow("one step below the floor") << floor - 0.2 << floor;
    QTest::newRow("zero") << 0.0 << floor;
    QTest::newRow("negative") << -3.0 << floor;
    // Comparisons with NaN are false, so a plain "less than the floor" test would let it through.
    // It has to end up at the floor as well.
    QTest::newRow("not a number") << std::nan("") << floor;
    QTest::newRow("the floor itself") << floor << floor;
    QTest::newRow("above it") << 0.3 << 0.3;
    QTest::newRow("start value") << 1.7 << 1.7;
}

void TestAzimuthalWidget::zoomStopsAboveZero()
{
    QFETCH(double, asked);
    QFETCH(double, kept);
    CVorlaneAzimuthalWidget map;
    map.setImageScale(asked);
    // QCOMPARE allows doubles a tiny relative difference, so rounding in the zoom value does not
    // fail the row.
    QCOMPARE(map.imageScale(), kept);
}

// Covers small, wide and upright maps, with the two display counts for which the layout has
// places.
void TestAzimuthalWidget::cornerButtonClearOfDisplaysAndCaptions_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("displays");

    QTest::newRow("400x300, four") << QSize(400, 300) << 4;
    QTest::newRow("441x350, six") << QSize(441, 350) << 6;
    QTest::newRow("1920x1080, six") << QSize(1920, 1080) << 6;
    QTest::newRow("900x1600, four") << QSize(900, 1600) << 4;
}

void TestAzimuthalWidget::cornerButtonClearOfDisplaysAndCaptions()
{
    QFETCH(QSize, size);
    QFETCH(int, displays);

    TestModel model(displays);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    map.setController(&model);
    // Child of the map but living on the stack. Declared after the map, it is destroyed first and
    // leaves its parent, so the map does not try to delete it.
    QPushButton button(QStringLiteral("+"), &map);
    map.setCornerWidget(&button);
    map.resize(size);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));

    const QRect corner = CVorlaneAzimuthalWidget::cornerWidgetRect(size.width());
    QCOMPARE(button.geometry(), corner);
    QVERIFY(QRect(QPoint(0, 0), size).contains(corner));

    const auto g = CAzimuthalGeometry::mapGeometry(size.width(), size.height());
    QFont font = map.font();
    // Caption boxes depend on the font, and the caption size follows the map's radius, so the
    // metrics are built for that size and not for the widget's default font.
    font.setPixelSize(CAzimuthalGeometry::captionPixelSize(g.radius));
    const QFontMetrics metrics(font);
    for (int i = 0; i < displays; ++i) {
        const QRect display = map.displays().at(i)->geometry();
        const QRect caption = CAzimuthalGeometry::captionRect(display, i, metrics);
        QVERIFY2(!corner.intersects(display), qPrintable(QStringLiteral("display %1").arg(i)));
        QVERIFY2(!corner.intersects(caption), qPrintable(QStringLiteral("caption %1").arg(i)));
    }
}

void TestAzimuthalWidget::stripModeBackground()
{
    CVorlaneAzimuthalWidget map;
    map.resize(300, 100);
    map.setDisplayMode(0);
    // The top left corner tells the two modes apart: it is plain dark cyan in strip mode and has
    // another colour in map mode.
    QCOMPARE(map.grab().toImage().pixelColor(5, 5), QColor(Qt::darkCyan));
    map.setDisplayMode(1);
    QVERIFY(map.grab().toImage().pixelColor(5, 5) != QColor(Qt::darkCyan));
}

namespace {
// Counts paint events and passes them on, for a test that asks whether painting happens at all,
// not where.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

void TestAzimuthalWidget::repaintsOnlyWhenAsked()
{
    TestModel model(4);
    CVorlaneAzimuthalWidget map;
    model.setAzimuthalWiget(&map);
    for (CVorlaneAntenna *a : model.antennas())
        a->setEnabled(true);
    map.resize(400, 300);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    // Lets the paints caused by showing the window run out before counting starts.
    QTest::qWait(100);

    PaintCounter counter;
    map.installEventFilter(&counter);
    QTest::qWait(400);
    QCOMPARE(counter.paints, 0);

    // A counter that sees nothing would also report zero above. This requested repaint proves that
    // the filter does notice paints.
    map.update();
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
    map.removeEventFilter(&counter);
}

// A tick repaints bands along the arrow's old and new place only, and what the screen then shows
// is what a full repaint gives.
void TestAzimuthalWidget::animationRepaintsOnlyTheArrow()
{
    // Saved before the map is shown, because the picture is read at the first painting.
    QVERIFY(detailedPicture(QSize(700, 700)).save(mapImagePath()));

    CVorlaneAzimuthalWidget map;
    auto turning = makeAntenna(0, 30.0);
    auto still = makeAntenna(1, 100.0);
    map.addAntenna(turning.get());
    map.addAntenna(still.get());
    QCOMPARE(map.currentAntenna(), turning.get());
    map.resize(640, 480);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    // The picture is loaded while painting, so this also waits until the map has been painted
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(map.isMapImageLoaded(), 5000);
    QTest::qWait(50);

    PaintRecorder recorder;
    map.installEventFilter(&recorder);

    turning->setTarget(75.0);
    turning->setRotating(true);
    map.startAnimationTimer(8);
    map.startAnimation(turning.get(), 30.0, 75.0);
    // Ticks across a quarter of the compass, each painted before the next.
    for (int i = 0; i < 6 && map.isAnimating(); ++i) {
        // Qt merges pending updates into one paint. Waiting for a new entry after each tick keeps
        // the ticks apart, so that the area of each can be judged.
        const int before = recorder.rects.size();
        tick(map);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.rects.size() > before, 5000);
    }
    // The loop may stop early when the arrow arrives, so this makes sure that enough paints were
    // recorded for the size check to mean something.
    QVERIFY(recorder.rects.size() >= 6);
    // The map has 640 * 480 = 307200 pixels, so a paint whose bounding box reaches 153600 fails. A
    // repaint of the whole map cannot pass.
    const int whole = map.width() * map.height();
    for (const QRect &r : qAsConst(recorder.rects))
        QVERIFY2(r.width() * r.height() < whole / 2,
                 qPrintable(QStringLiteral("%1x%2").arg(r.width()).arg(r.height())));

    // The map's own animation timer runs beside the test's ticks until the arrow is there. The
    // window is compared once, after its last tick is painted: a comparison repaints the whole
    // map, so a second try would no longer see what the ticks left on the screen.
    QTRY_VERIFY_WITH_TIMEOUT(!map.isAnimating(), 10000);
    // Delivers an update still waiting in the event queue, so that the last tick is on the screen
    // before it is captured.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QRect differs = differenceFromFullRendering(map);
    QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("pixels differ within ") + describe(differs)));
    map.removeEventFilter(&recorder);
}

// A pass that finds something changed other than the turning arrow repaints only what the changed
// items covered and cover, and the window then shows what a full repaint gives.
void TestAzimuthalWidget::monitoringPassRepaintsOnlyWhatChanged_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("another arrow turns") << 0;
    QTest::newRow("a target appears under the arrows") << 1;
    QTest::newRow("the current antenna's target moves") << 2;
    QTest::newRow("a display shows a new heading") << 3;
    QTest::newRow("an antenna and its display switched off") << 4;
    QTest::newRow("the current arrow moves over a target line") << 5;
}

// Brings the window to a known good state, makes one change, lets the map find it, then checks two
// things: the paints were small, and they were still enough to leave the window correct.
void TestAzimuthalWidget::monitoringPassRepaintsOnlyWhatChanged()
{
    QFETCH(int, change);
    QVERIFY(detailedPicture(QSize(700, 700)).save(mapImagePath()));

    CVorlaneAzimuthalWidget map;
    auto current = makeAntenna(0, 30.0);
    auto still = makeAntenna(1, 100.0);
    auto third = makeAntenna(2, 250.0);
    // Standing at 250 with its target at 200 gives this antenna a pending target. In the last row
    // the current arrow moves to 205, close to that line.
    third->setTarget(200.0);
    auto fourth = makeAntenna(3, 320.0);
    // Four displays: the map lays them out in its corners.
    for (CVorlaneAntenna *antenna : {current.get(), still.get(), third.get(), fourth.get()})
        map.addAntenna(antenna);
    map.syncDisplays();
    map.resize(640, 480);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTRY_VERIFY_WITH_TIMEOUT(map.isMapImageLoaded(), 5000);
    QTest::qWait(50);
    // Shows that the window is right before the change, so a later difference comes from the
    // change. The comparison also throws away the cached layers, and the wait after it lets the
    // resulting full repaint pass before recording begins.
    QVERIFY(differenceFromFullRendering(map).isEmpty());
    QTest::qWait(100); // the layers drawn anew

    PaintRecorder recorder;
    map.installEventFilter(&recorder);
    CRotationDigitalDisplayWidget *display = map.displayForAntenna(still.get());
    switch (change) {
    case 0:
        // Angle and target move together, so the arrow turns without a pending target appearing;
        // the next case does the opposite and leaves the angle at 100.
        still->setAngle(160.0);
        still->setTarget(160.0);
        break;
    case 1:
        still->setTarget(300.0);
        break;
    case 2:
        current->setTarget(180.0);
        break;
    case 3:
        display->setRotation(222, false);
        break;
    case 4:
        still->setEnabled(false);
        break;
    case 5:
        current->setAngle(205.0);
        current->setTarget(205.0);
        break;
    }
    // Switching an antenna off has to reach its display too, which is done by updateDisplayStates;
    // the other changes are found by a refresh.
    if (change == 4)
        map.updateDisplayStates(false, true);
    else
        map.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.rects.isEmpty(), 5000);
    QTest::qWait(50);
    const int whole = map.width() * map.height();
    for (const QRect &r : qAsConst(recorder.rects))
        QVERIFY2(r.width() * r.height() < whole / 2, qPrintable(describe(r)));
    // The display is a child of the map, so its geometry is in the same coordinates as the
    // recorded region. The small paints must still have covered it completely.
    if (change == 3 || change == 4)
        QVERIFY(recorder.region.contains(display->geometry()));
    // Recording ends before the comparison, which paints the whole map.
    map.removeEventFilter(&recorder);

    const QRect differs = differenceFromFullRendering(map);
    QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("pixels differ within ") + describe(differs)));
}

// Supplies a main function with a QApplication, which widgets need. The moc output is included
// below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestAzimuthalWidget)
#include "tst_cvorlaneazimuthalwidget.moc"
