/*
 * Checks how an antenna stores its headings and targets, recolours its arrow drawings, answers
 * questions about its rotor and keeps a bound panel up to date. Antennas are either built alone on
 * the stack or taken from a controller; the controller's antennas go into a shared list, which the
 * cleanup step deletes after each test. The arrow tests send text or renderers through one drawing
 * helper and then count exact colours in the resulting image. The settings file is removed before
 * and after each test, so a settings record starts from its defaults and one test cannot affect
 * the next.
 */
#include <QtTest>

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSpinBox>
#include <QSvgRenderer>

#include "antenna/ccolorwidget.h"
#include "antenna/crotorselectorwidget.h"
#include "antenna/cspinbox.h"
#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/paintcounter.h"

namespace {
// Renders an arrow the way the map does (pivot at the origin) into an image large enough
// for the shapes that lie above the pivot.
QImage renderArrow(QSvgRenderer *renderer)
{
    // The pivot sits at column 40, row 180, which leaves 180 rows above it and 80 below. The
    // 200-high target rectangle therefore runs off the bottom of the image, while shapes drawn at
    // negative y, outside that rectangle, are still captured.
    QImage image(80, 260, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels. Starting from full transparency lets callers read
    // alpha 0 as "nothing was drawn here".
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(40, 180);
    renderer->render(&painter, QRectF(0, 0, 25, 200));
    painter.end();
    return image;
}

// Counts exact matches only. The colours passed in come from qRgb(), which sets alpha to 255, so
// blended edge pixels are not counted. Callers should therefore test for "some" or "none", or
// compare two counts, rather than expect the full area of a shape.
int countPixels(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour)
                ++count;
        }
    }
    return count;
}

const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 255, 0);
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// only supplies rows for the slot it is named after, which then runs once per row, with init() and
// cleanup() around each run.
class TestVorlaneAntenna : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshAntenna();
    void targets();
    void displayAngleWrapsOnce_data();
    void displayAngleWrapsOnce();
    void recoloredText_data();
    void recoloredText();
    void arrowResources_data();
    void arrowResources();
    void setColorRecolorsRenderedArrows();
    void colorBeforeFixedArrows();
    void missingResourceDrawsNothing();
    void rotorQueries_data();
    void rotorQueries();
    void switchModelHasNoRotorAntennas();
    void controllerCreatesAntennas();
    void panelBinding();
    void refreshingAnUnchangedAntennaRepaintsNothing();

private:
    // Antennas created by a test's controller, held here so that they are freed even when a failed
    // check returns from the test early. A test must not add an antenna that lives on its own
    // stack, because cleanup() deletes every entry.
    QList<CVorlaneAntenna *> m_extraAntennas;
};

void TestVorlaneAntenna::init()
{
    // A record built without a file holds the defaults. A file left behind by an aborted run would
    // otherwise change what the controllers are built from.
    QFile::remove(CSettingsRecord::filePath());
}

void TestVorlaneAntenna::cleanup()
{
    // Controllers never delete their antennas; the tests do.
    qDeleteAll(m_extraAntennas);
    // The same test object serves all the tests, so stale pointers left in the list would be
    // deleted a second time after the next test.
    m_extraAntennas.clear();
    QFile::remove(CSettingsRecord::filePath());
}

void TestVorlaneAntenna::freshAntenna()
{
    // The second argument is the antenna's index. It is 3 here, so that it cannot be mistaken for
    // a default of 0 or -1.
    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 3);
    QCOMPARE(antenna.index(), 3);
    QCOMPARE(antenna.angle(), 0.0);
    // -1 stands for "no target". It is kept apart from 0, which is a real heading.
    QCOMPARE(antenna.target(), -1.0);
    QCOMPARE(antenna.lastTarget(), -1.0);
    QCOMPARE(antenna.displayAngle(), 0.0);
    QCOMPARE(antenna.rotorIndex(), -1);
    QVERIFY(!antenna.isEnabled());
    QVERIFY(!antenna.isRotating());
    QVERIFY(antenna.name().isEmpty());
    QVERIFY(!antenna.color().isValid());
    QVERIFY(antenna.rotorArrow());
    QVERIFY(antenna.rotorArrow()->isValid());
    // The rotor and idle arrows exist from construction, whereas the two fixed arrows stay null
    // until setFixedArrows() is called. Code that draws fixed arrows has to allow for that.
    QVERIFY(antenna.idleArrow());
    QVERIFY(antenna.idleArrow()->isValid());
    QVERIFY(!antenna.fixedArrow());
    QVERIFY(!antenna.currentFixedArrow());
    QVERIFY(!antenna.controller());
    QVERIFY(!antenna.panel());
    QVERIFY(!antenna.hasRotor());
    QVERIFY(!antenna.isRotorSelected());
    const CDeviceStatus status = antenna.status();
    QVERIFY(!status.valid);
    QCOMPARE(status.relayBoxId, -1);
    QVERIFY(antenna.hasPendingTarget()); // -1 differs from 0
    // A target is pending while it differs from the heading. The heading is still 0, so a target
    // of 0 leaves nothing to turn to.
    antenna.setTarget(0.0);
    QVERIFY(!antenna.hasPendingTarget());
}

void TestVorlaneAntenna::targets()
{
    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 0);
    antenna.setTarget(90.0);
    QCOMPARE(antenna.target(), 90.0);
    // setTarget() writes both values, while clearTarget() resets only the current one to -1. The
    // last target thus survives a finished or cancelled turn.
    QCOMPARE(antenna.lastTarget(), 90.0);
    antenna.clearTarget();
    QCOMPARE(antenna.target(), -1.0);
    QCOMPARE(antenna.lastTarget(), 90.0);

    // The reverse direction: changing the last target must not start a turn, so the current target
    // stays at -1.
    antenna.setLastTarget(45.0);
    QCOMPARE(antenna.lastTarget(), 45.0);
    QCOMPARE(antenna.target(), -1.0);

    // Headings and targets are stored unchanged; only the display heading wraps.
    antenna.setAngle(400.0);
    QCOMPARE(antenna.angle(), 400.0);
    antenna.setTarget(-30.0);
    QCOMPARE(antenna.target(), -30.0);

    // Heading and target are both NaN here, yet the turn still counts as pending, because the test
    // is a plain comparison of the two numbers.
    antenna.setAngle(qQNaN());
    antenna.setTarget(qQNaN());
    QVERIFY(antenna.hasPendingTarget()); // NaN never equals anything
}

void TestVorlaneAntenna::displayAngleWrapsOnce_data()
{
    QTest::addColumn<double>("input");
    QTest::addColumn<double>("stored");

    // At most one full turn is added or subtracted. 370 - 360 gives 10 and -10 + 360 gives 350,
    // but 725 - 360 gives 365 and -370 + 360 gives -10, both still outside the circle. Callers
    // must pass values less than one turn out of range to get a heading from 0 up to, but not
    // including, 360.
    QTest::newRow("370") << 370.0 << 10.0;
    QTest::newRow("-10") << -10.0 << 350.0;
    QTest::newRow("725 wraps once") << 725.0 << 365.0;
    QTest::newRow("-370 wraps once") << -370.0 << -10.0;
    // The upper limit is exclusive: 360 itself becomes 0, while 359.5 is kept with its fraction.
    QTest::newRow("360") << 360.0 << 0.0;
    QTest::newRow("0") << 0.0 << 0.0;
    QTest::newRow("359.5") << 359.5 << 359.5;
}

void TestVorlaneAntenna::displayAngleWrapsOnce()
{
    QFETCH(double, input);
    QFETCH(double, stored);
    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 0);
    antenna.setDisplayAngle(input);
    QCOMPARE(antenna.displayAngle(), stored);
}

void TestVorlaneAntenna::recoloredText_data()
{
    QTest::addColumn<QString>("svg");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("expected");

    // Five ways of writing white, of which only the first two match the exact text "fill:#ffffff".
    // The upper-case, short and named forms must come through untouched, so an arrow drawing that
    // uses them would not change colour.
    const QString mixed =
        QStringLiteral("<a style=\"fill:#ffffff\"/><b style=\"stroke:#000;fill:#ffffff;x\"/>"
                       "<c style=\"fill:#FFFFFF\"/><d style=\"fill:#fff\"/><e style=\"fill:white\"/>");
    QTest::newRow("only exact lower-case white")
        << mixed << QColor(255, 0, 0)
        << QStringLiteral("<a style=\"fill:#ff0000\"/><b style=\"stroke:#000;fill:#ff0000;x\"/>"
                          "<c style=\"fill:#FFFFFF\"/><d style=\"fill:#fff\"/><e style=\"fill:white\"/>");
    // An invalid QColor still has a name, "#000000", so the replacement goes ahead instead of
    // being skipped.
    QTest::newRow("invalid colour gives black")
        << QStringLiteral("fill:#ffffff") << QColor() << QStringLiteral("fill:#000000");
    QTest::newRow("lower-case hex name") << QStringLiteral("fill:#ffffff") << QColor(0xAB, 0xCD, 0xEF)
                                         << QStringLiteral("fill:#abcdef");
    QTest::newRow("fill with a space stays")
        << QStringLiteral("fill: #ffffff") << QColor(Qt::red) << QStringLiteral("fill: #ffffff");
}

void TestVorlaneAntenna::recoloredText()
{
    QFETCH(QString, svg);
    QFETCH(QColor, color);
    QFETCH(QString, expected);
    QCOMPARE(CVorlaneAntenna::recolored(svg, color), expected);
}

void TestVorlaneAntenna::arrowResources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("recolorable");

    QTest::newRow("arrow1") << ":images/arrow1.svg" << true;
    QTest::newRow("arrow2") << ":images/arrow2.svg" << true;
    QTest::newRow("arrow3") << ":images/arrow3.svg" << true;
    // The one drawing without the replaceable white fill. The flag drives both the text check and
    // the pixel check in arrowResources().
    QTest::newRow("arrow4") << ":images/arrow4.svg" << false;
    QTest::newRow("arrow5") << ":images/arrow5.svg" << true;
}

void TestVorlaneAntenna::arrowResources()
{
    QFETCH(QString, path);
    QFETCH(bool, recolorable);

    const QString text = CVorlaneAntenna::loadArrowText(path);
    QVERIFY2(text.contains(QLatin1String("<svg")), qPrintable(path));
    // The size matches the 25 by 200 rectangle used by renderArrow(). With the view box it gives
    // the same scale both ways: 25 / 12.567708 and 200 / 100.54167 are both about 1.99, so the
    // arrow is not stretched.
    QVERIFY(text.contains(QLatin1String("width=\"25\"")));
    QVERIFY(text.contains(QLatin1String("height=\"200\"")));
    QVERIFY(text.contains(QLatin1String("viewBox=\"0 0 12.567708 100.54167\"")));
    QCOMPARE(text.contains(QLatin1String("fill:#ffffff")), recolorable);

    QSvgRenderer renderer(text.toLatin1());
    QVERIFY(renderer.isValid());
    // The arrow grows upwards from the pivot: drawn the map's way, most of it lies above.
    const QImage image = renderArrow(&renderer);
    int above = 0;
    int below = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The conditional picks one of the two counters and the increment applies to that one.
            // Row 180, the pivot row, counts as below. Partly transparent edge pixels count too,
            // unlike in countPixels().
            if (qAlpha(image.pixel(x, y)) > 0)
                (y < 180 ? above : below)++;
        }
    }
    // With 1000 pixels above, 249 below would pass and 250 would fail. An arrow drawn downwards
    // from the pivot would fail clearly.
    QVERIFY2(above > 4 * below, qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
    if (recolorable)
        QVERIFY(countPixels(image, White) > 0);
    else
        QCOMPARE(countPixels(image, White), 0);
}

void TestVorlaneAntenna::setColorRecolorsRenderedArrows()
{
    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 0);
    // Before any colour is applied the arrow shows the white of its source text. This is the
    // baseline that makes the later zero counts meaningful.
    QVERIFY(countPixels(renderArrow(antenna.rotorArrow()), White) > 0);
    // setFixedArrows applies the stored colour, and an invalid colour paints black.
    antenna.setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
    QCOMPARE(countPixels(renderArrow(antenna.rotorArrow()), White), 0);
    QVERIFY(countPixels(renderArrow(antenna.rotorArrow()), qRgb(0, 0, 0)) > 0);

    antenna.setColor(QColor(255, 0, 0));
    QCOMPARE(antenna.color(), QColor(255, 0, 0));
    // The renderers are fetched again after each colour change, so the checks do not depend on
    // setColor() keeping the same renderer objects.
    for (QSvgRenderer *arrow : {antenna.rotorArrow(), antenna.fixedArrow(), antenna.currentFixedArrow()}) {
        const QImage image = renderArrow(arrow);
        QVERIFY(countPixels(image, Red) > 0);
        QCOMPARE(countPixels(image, White), 0);
    }
    // The idle arrow is never recoloured.
    QCOMPARE(countPixels(renderArrow(antenna.idleArrow()), Red), 0);

    // A second colour starts again from the white text.
    antenna.setColor(QColor(0, 255, 0));
    // Recolouring works by replacing the white fill. If the already red text were used as the
    // source, no white would be found and the arrows would stay red.
    for (QSvgRenderer *arrow : {antenna.rotorArrow(), antenna.fixedArrow(), antenna.currentFixedArrow()}) {
        const QImage image = renderArrow(arrow);
        QVERIFY(countPixels(image, Green) > 0);
        QCOMPARE(countPixels(image, Red), 0);
    }
}

void TestVorlaneAntenna::colorBeforeFixedArrows()
{
    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 0);
    // Colour first and arrows second, the opposite order to the previous test. The colour has to
    // be remembered, because there are no fixed arrows yet to receive it.
    antenna.setColor(QColor(255, 0, 0));
    QVERIFY(!antenna.fixedArrow());
    QVERIFY(!antenna.currentFixedArrow());
    QVERIFY(countPixels(renderArrow(antenna.rotorArrow()), Red) > 0);

    antenna.setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
    QVERIFY(countPixels(renderArrow(antenna.fixedArrow()), Red) > 0);
    QVERIFY(countPixels(renderArrow(antenna.currentFixedArrow()), Red) > 0);
    // The second chevron makes the current fixed arrow the larger of the two.
    QVERIFY(countPixels(renderArrow(antenna.currentFixedArrow()), Red) >
            countPixels(renderArrow(antenna.fixedArrow()), Red));
}

void TestVorlaneAntenna::missingResourceDrawsNothing()
{
    // A missing resource is reported as empty text, and the antenna then holds a renderer that
    // exists but is not valid. Callers can therefore use the rotor arrow without a null check.
    QVERIFY(CVorlaneAntenna::loadArrowText(QStringLiteral(":images/nothing-here.svg")).isEmpty());
    CVorlaneAntenna antenna(QStringLiteral(":images/nothing-here.svg"), 0);
    QVERIFY(antenna.rotorArrow());
    QVERIFY(!antenna.rotorArrow()->isValid());
    antenna.setColor(Qt::red); // nothing to recolour, nothing breaks
    QVERIFY(!antenna.rotorArrow()->isValid());
    // Samples one pixel on the pivot column, 80 rows above the pivot. It keeps the transparent
    // fill because an invalid renderer paints nothing.
    QCOMPARE(qAlpha(renderArrow(antenna.rotorArrow()).pixel(40, 100)), 0);
}

void TestVorlaneAntenna::rotorQueries_data()
{
    QTest::addColumn<int>("rotorIndex");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("rotor0Selected");
    QTest::addColumn<bool>("rotor1Selected");
    QTest::addColumn<bool>("hasRotor");
    QTest::addColumn<bool>("selected");

    // A rotor index counts only from 0 up to the controller's rotor count, which is 2 here, so -1
    // and 2 both mean "no rotor". Being selected also needs a valid status and the flag of that
    // very rotor.
    QTest::newRow("no rotor") << -1 << true << true << true << false << false;
    QTest::newRow("rotor 0 selected") << 0 << true << true << false << true << true;
    QTest::newRow("rotor 0, other selected") << 0 << true << false << true << true << false;
    QTest::newRow("rotor 1 selected") << 1 << true << false << true << true << true;
    QTest::newRow("rotor 1 not selected") << 1 << true << true << false << true << false;
    // The flag for rotor 1 is set, but a status that is not valid overrides it. hasRotor stays
    // true because it does not depend on the status.
    QTest::newRow("rotor 1, status not valid") << 1 << false << false << true << true << false;
    QTest::newRow("rotor 2 beyond the count") << 2 << true << true << true << false << false;
}

void TestVorlaneAntenna::rotorQueries()
{
    QFETCH(int, rotorIndex);
    QFETCH(bool, valid);
    QFETCH(bool, rotor0Selected);
    QFETCH(bool, rotor1Selected);
    QFETCH(bool, hasRotor);
    QFETCH(bool, selected);

    const CSettingsRecord config;
    CVorlaneRemoteControl controller(config); // the generic box: two rotors
    // These are the antennas the controller made for itself. The one under test is a separate
    // local, declared after the controller and so destroyed before it.
    m_extraAntennas = controller.antennas();
    QCOMPARE(controller.rotorCount(), 2);

    CVorlaneAntenna antenna(QStringLiteral(":images/arrow2.svg"), 0);
    antenna.setRotorIndex(rotorIndex);
    // Even index 0 gives no rotor at this point, since the rotor count has to come from a
    // controller.
    QVERIFY(!antenna.hasRotor()); // no controller yet
    antenna.setController(&controller);
    CDeviceStatus status;
    status.valid = valid;
    status.rotorSelected[0] = rotor0Selected;
    status.rotorSelected[1] = rotor1Selected;
    antenna.setStatus(status);

    QCOMPARE(antenna.hasRotor(), hasRotor);
    QCOMPARE(antenna.isRotorSelected(), selected);
}

void TestVorlaneAntenna::switchModelHasNoRotorAntennas()
{
    CSettingsRecord config;
    // Assigns 0, 1, 0, 1, 0, 1. Each number would be a real rotor on the generic box, so the
    // answers below can only come from the switch model itself.
    for (int i = 0; i < 6; ++i)
        config.rotorIds[i] = i % 2;
    CDeviceSW408KControl controller(config);
    m_extraAntennas = controller.antennas();
    CDeviceStatus status;
    status.valid = true;
    status.rotorSelected[0] = status.rotorSelected[1] = true;
    QCOMPARE(m_extraAntennas.size(), 6);
    for (CVorlaneAntenna *antenna : qAsConst(m_extraAntennas)) {
        antenna->setStatus(status);
        QVERIFY(!antenna->hasRotor());
        QVERIFY(!antenna->isRotorSelected());
    }
    QCOMPARE(m_extraAntennas.at(5)->rotorIndex(), 1); // the configured number is kept all the same
}

void TestVorlaneAntenna::controllerCreatesAntennas()
{
    CSettingsRecord config;
    config.rotorIds[0] = 1;
    config.rotorIds[1] = 0;
    config.rotorIds[2] = -1;
    config.rotorIds[3] = 1;
    config.rotorIds[4] = 0;
    config.rotorIds[5] = 1;

    CVorlaneRemoteControl generic(config);
    const QList<CVorlaneAntenna *> four = generic.antennas();
    CDeviceSW408KControl sw(config);
    const QList<CVorlaneAntenna *> six = sw.antennas();
    // Both lists are stored before the first check, so all ten antennas are freed whichever check
    // fails.
    m_extraAntennas = four + six;

    QCOMPARE(four.size(), 4);
    QCOMPARE(six.size(), 6);
    for (int i = 0; i < six.size(); ++i) {
        CVorlaneAntenna *antenna = six.at(i);
        QCOMPARE(antenna->index(), i);
        QCOMPARE(antenna->name(), QStringLiteral("Antena %1").arg(i + 1));
        QCOMPARE(antenna->color(), QColor(Qt::blue));
        QCOMPARE(antenna->angle(), 0.0);
        // A lone antenna starts with target -1, but a controller's antenna starts at 0, equal to
        // its heading, and so has no turn pending.
        QCOMPARE(antenna->target(), 0.0);
        QCOMPARE(antenna->controller(), &sw);
        QCOMPARE(antenna->rotorIndex(), config.rotorIds[i]);
        QVERIFY(antenna->fixedArrow());
        QVERIFY(antenna->currentFixedArrow());
    }
    // Antennas 0 and 3 both use rotor 1, and the single lookup returns the first. Entry 5 of the
    // configuration also names rotor 1 but lies beyond this controller's four antennas. A rotor
    // that no antenna uses gives null.
    QCOMPARE(generic.antennaByRotor(1), four.at(0));
    QCOMPARE(generic.antennasOfRotor(1), (QList<CVorlaneAntenna *>{four.at(0), four.at(3)}));
    QCOMPARE(generic.antennaByRotor(5), nullptr);

    CSettingsRecord changed = config;
    changed.rotorIds[0] = 0;
    generic.applyRotorIds(changed);
    QCOMPARE(four.at(0)->rotorIndex(), 0);
    // Antenna 0 has moved over to join antenna 1 on rotor 0. The same antenna objects are updated
    // in place, so pointers held elsewhere stay valid.
    QCOMPARE(generic.antennasOfRotor(0), (QList<CVorlaneAntenna *>{four.at(0), four.at(1)}));
}

void TestVorlaneAntenna::panelBinding()
{
    const CSettingsRecord config;
    CVorlaneRemoteControl controller(config);
    m_extraAntennas = controller.antennas();
    CVorlaneAntenna *antenna = m_extraAntennas.at(1);
    antenna->setColor(QColor(10, 20, 30));
    // The fraction shows how the panel converts headings: 123.9 must appear as 123, cut off and
    // not rounded to 124.
    antenna->setAngle(123.9);
    antenna->setRotorIndex(1);
    antenna->setEnabled(true);

    CVorlaneAntennaUI panel(controller.rotorCount());
    // The form's widgets by object name (the generated form header belongs to the library).
    struct
    {
        QSpinBox *angleSpinBox;
        CSpinBox *turnToSpinBox;
        CColorWidget *colorWidget;
        QCheckBox *enabledCheckBox;
        CRotorSelectorWidget *rotorSelector;
    } f{panel.findChild<QSpinBox *>("angleSpinBox"), panel.findChild<CSpinBox *>("turnToSpinBox"),
        panel.findChild<CColorWidget *>("colorWidget"), panel.findChild<QCheckBox *>("enabledCheckBox"),
        panel.findChild<CRotorSelectorWidget *>("rotorSelector")};
    auto *form = &f;
    // findChild() returns null when a name or type does not match, so a renamed form widget fails
    // here rather than crashing in a later line.
    QVERIFY(form->angleSpinBox && form->turnToSpinBox && form->colorWidget && form->enabledCheckBox &&
            form->rotorSelector);
    // A value that binding has to replace. It is set before the spy is created, so the spy counts
    // only signals sent during binding or later.
    form->turnToSpinBox->setValue(77);
    QSignalSpy turnToSpy(form->turnToSpinBox, SIGNAL(valueChanged(int)));
    antenna->setPanel(&panel);
    QCOMPARE(antenna->panel(), &panel);
    QCOMPARE(panel.antenna(), antenna);
    QCOMPARE(form->angleSpinBox->minimum(), 0);
    QCOMPARE(form->angleSpinBox->maximum(), 359);
    QCOMPARE(form->angleSpinBox->value(), 123);
    QVERIFY(form->angleSpinBox->isReadOnly());
    QCOMPARE(form->turnToSpinBox->maximum(), 359);
    QCOMPARE(form->turnToSpinBox->value(), 0);
    QCOMPARE(turnToSpy.count(), 0); // changed with its signals blocked
    QCOMPARE(form->colorWidget->color(), QColor(10, 20, 30));

    // Puts the box out of step with the enabled antenna on purpose, so the next refresh has
    // something to correct.
    form->enabledCheckBox->setChecked(false);
    antenna->setAngle(42.5); // the heading setter refreshes the panel
    QCOMPARE(form->angleSpinBox->value(), 42);
    QCOMPARE(form->rotorSelector->currentIndex(), 1);
    QVERIFY(form->enabledCheckBox->isChecked());

    // A fixed antenna leaves the enabled box alone.
    antenna->setRotorIndex(-1);
    antenna->setEnabled(false);
    form->enabledCheckBox->setChecked(true);
    antenna->refreshPanel();
    QVERIFY(form->enabledCheckBox->isChecked());
    QCOMPARE(form->rotorSelector->currentIndex(), -1);

    // Forgetting the panel touches nothing in it.
    antenna->setPanel(nullptr);
    // The spin box still shows 42 from the earlier heading; 300 would appear if the antenna kept
    // writing to the old panel.
    antenna->setAngle(300.0);
    QCOMPARE(form->angleSpinBox->value(), 42);
}

// The controller refreshes every antenna's panel on every pass; a panel on screen (the properties
// panel, the settings dialog) is painted again only where something changed.
void TestVorlaneAntenna::refreshingAnUnchangedAntennaRepaintsNothing()
{
    const CSettingsRecord config;
    CVorlaneRemoteControl controller(config);
    m_extraAntennas = controller.antennas();
    CVorlaneAntenna *antenna = m_extraAntennas.at(1);
    antenna->setRotorIndex(1);
    antenna->setEnabled(true);
    antenna->setAngle(123.0);
    CVorlaneAntennaUI panel(controller.rotorCount());
    antenna->setPanel(&panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The first pass and the window's first paints behind us.
    antenna->refreshPanel();
    // Paint requests are queued, so time is given for the remaining ones to be handled before the
    // counter is attached. Otherwise they would be counted as repaints.
    QTest::qWait(100);

    PaintCounter counter(&panel);
    for (int pass = 0; pass < 5; ++pass) {
        antenna->refreshPanel();
        // Runs the queued paint events after each pass, so a needless update request would reach
        // the counter within the loop.
        QCoreApplication::processEvents();
    }
    QVERIFY2(counter.painted().isEmpty(), qPrintable(counter.painted().join(QStringLiteral(", "))));

    // The counter-check: a real change from rotor 1 to rotor 0 must be painted. Without it, a
    // counter that records nothing would also pass the test above. The macro retries because the
    // paint arrives later, through the event loop.
    antenna->setRotorIndex(0);
    antenna->refreshPanel();
    QTRY_VERIFY(counter.painted().contains(QStringLiteral("CRotorSelectorWidget rotorSelector")));
}

QTEST_MAIN(TestVorlaneAntenna)
#include "tst_cvorlaneantenna.moc"
