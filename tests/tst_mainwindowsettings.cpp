// Stored values that would hurt the window, read through the real settings record: window sizes
// beyond the screen or below any use, headings that are not numbers or lie outside a turn. The
// serial port named in the INI file does not exist, so the controller stays closed.

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <cmath>

#include <sys/stat.h>

#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/csettingsdialog.h"
#include "mainwindow/cmainwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "ui_cvorlaneantennaui.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"

using namespace mainwindowtesting;

namespace {

const char *const NoSuchPort = "/dev/vorlane-no-such-port";

// The INI file as a text editor (or a damaged disk) may leave it: values written as they stand.
void writeIniText(const QStringList &lines)
{
    // Truncate drops whatever the file held before, so a test starts from the lines it passes and
    // nothing else.
    QFile file(CSettingsRecord::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QSettings reads keys under [General] as keys without a group, so a line such as miniSize=...
    // is later found by value("miniSize").
    file.write("[General]\ncomPortName=");
    file.write(NoSuchPort);
    file.write("\n");
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
}

// Read past the settings record, whose every load writes what the window keeps in memory first.
QVariant storedValue(const QString &key, const QString &path = CSettingsRecord::filePath())
{
    // An absent key gives an invalid QVariant, which converts to QSize(-1, -1), 0 or an empty
    // string. A comparison with a real value therefore fails rather than passing by accident.
    return QSettings(path, QSettings::IniFormat).value(key);
}

// QSettings itself turns the text @Size(380 170) into a QSize, with signs and extreme numbers kept
// as written.
QSize storedMiniSize()
{
    return storedValue(QStringLiteral("miniSize")).toSize();
}

} // namespace

class TestMainWindowSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storedSizeAppliedWithinTheScreen_data();
    void storedSizeAppliedWithinTheScreen();
    void resizedSizeReachesTheFile_data();
    void resizedSizeReachesTheFile();
    void readOnlyIniKeepsTheWindowsChangesInMemory_data();
    void readOnlyIniKeepsTheWindowsChangesInMemory();
    void storedHeadingsReachWindowAntennaAndMap_data();
    void storedHeadingsReachWindowAntennaAndMap();
    void propertiesButtonStaysInTheMapCorner();
    void switchBoxNeverReadsTheMapImage();

private:
    // A member rather than a local, because a failing QVERIFY or QCOMPARE returns from the test at
    // once and cleanup must still find the window. It is null when a test stopped before creating
    // one.
    CMainWindow *m_window = nullptr;
};

void TestMainWindowSettings::init()
{
    // Files are removed here as well as in cleanup, since a run that crashed never reached its
    // cleanup.
    removeApplicationFiles();
    // The device is global and appears along with the window. One left from the previous row would
    // carry its state into this one.
    QVERIFY(!g_device);
}

void TestMainWindowSettings::cleanup()
{
    // The window has to go before the files: its destruction may still write a pending size, which
    // would bring the INI file back for the next row.
    destroyWindow(m_window);
    removeApplicationFiles();
}

void TestMainWindowSettings::storedSizeAppliedWithinTheScreen_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QSize>("size");
    // True when the window must take exactly the stored size; otherwise just the limits of the
    // screen and of MinimumWindowSize are checked.
    QTest::addColumn<bool>("fits");

    QTest::newRow("largest size") << "@Size(32767 32767)" << QSize(32767, 32767) << false;
    QTest::newRow("20000 square") << "@Size(20000 20000)" << QSize(20000, 20000) << false;
    // Just the width is excessive here, so width and height must each be limited by themselves.
    QTest::newRow("wider than the screen") << "@Size(5000 160)" << QSize(5000, 160) << false;
    QTest::newRow("negative") << "@Size(-40 -3)" << QSize(-40, -3) << false;
    QTest::newRow("zero") << "@Size(0 0)" << QSize(0, 0) << false;
    QTest::newRow("normal") << "@Size(380 170)" << QSize(380, 170) << true;
}

void TestMainWindowSettings::storedSizeAppliedWithinTheScreen()
{
    QFETCH(QString, stored);
    QFETCH(QSize, size);
    QFETCH(bool, fits);

    writeIniText({QStringLiteral("miniSize=") + stored});
    // The record hands out the size unchanged, even -40 x -3. Limiting is the window's work, which
    // the checks below rely on.
    QCOMPARE(CSettingsRecord().miniSize, size);
    m_window = new CMainWindow; // the switch box: always in mini mode
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->interfaceMode(), 1);

    const QSize available = m_window->screen()->availableGeometry().size();
    if (fits) {
        // Polled, because the window system may deliver the final size some time after the window
        // is exposed.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), size, 5000);
    } else {
        const QSize applied = m_window->size();
        QVERIFY2(applied.width() <= available.width() && applied.height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2 on a screen of %3x%4")
                                .arg(applied.width())
                                .arg(applied.height())
                                .arg(available.width())
                                .arg(available.height())));
        // Matters for the zero and negative rows: 0 x 0 passes the upper limits above but must
        // still end as a usable window.
        QVERIFY(applied.width() >= CMainWindow::MinimumWindowSize.width());
        QVERIFY(applied.height() >= CMainWindow::MinimumWindowSize.height());
    }
    // Lets queued resize events reach the window first, so that a write caused by applying the
    // size would show in the next check.
    QCoreApplication::processEvents();
    QCOMPARE(storedMiniSize(), size); // not rewritten by applying it

    // The operator's resize is stored as always.
    m_window->resize(430, 210);
    QTRY_COMPARE_WITH_TIMEOUT(storedMiniSize(), QSize(430, 210), 5000);
    QCOMPARE(m_window->size(), QSize(430, 210));
}

// A drag resizes the window many times a second: the size is written once resizing has been quiet
// a while, and before anything else reads or writes the file, so nothing after a resize finds the
// old size or writes it back.
void TestMainWindowSettings::resizedSizeReachesTheFile_data()
{
    // Names the event that follows the resize; the test picks its branch by this word.
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("extended"); // the generic model in its extended mode, else the switch box

    QTest::newRow("nothing: resizing stays quiet") << "quiet" << false;
    QTest::newRow("nothing, extended mode") << "quiet" << true;
    QTest::newRow("the run ends in order") << "finishRun" << false;
    QTest::newRow("the window goes without finishRun") << "destroy" << false;
    QTest::newRow("another setting saved") << "save" << false;
    QTest::newRow("settings OK") << "settings" << false;
    QTest::newRow("settings OK, extended mode") << "settings" << true;
    QTest::newRow("the box reports another number") << "swap" << false;
    QTest::newRow("another interface mode") << "mode" << true;
}

void TestMainWindowSettings::resizedSizeReachesTheFile()
{
    QFETCH(QString, then);
    QFETCH(bool, extended);

    const QString key = extended ? QStringLiteral("extendedSize") : QStringLiteral("miniSize");
    // The two sizes differ in width and in height, and in extended mode one grows while the other
    // shrinks (520 x 560 to 600 x 540), so an old value in either dimension is noticed.
    const QSize before = extended ? QSize(520, 560) : QSize(380, 170);
    const QSize resized = extended ? QSize(600, 540) : QSize(430, 210);
    writeIniText({QStringLiteral("interfaceMode=") + (extended ? "extended" : "mini"),
                  QStringLiteral("%1=@Size(%2 %3)").arg(key).arg(before.width()).arg(before.height()),
                  QStringLiteral("label=Shack")});
    m_window = extended ? new GenericModelWindow : new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Sizing done during start-up must be over, or it could mix with the resize made below.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->startUpFinished(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), before, 5000);
    QCOMPARE(storedValue(key).toSize(), before);

    m_window->resize(resized);
    QCOMPARE(m_window->size(), resized);
    // Not at once: the file is written when the resizing has stopped.
    QCOMPARE(storedValue(key).toSize(), before);

    if (then == QLatin1String("quiet")) {
        // Nothing but elapsed time can cause the write here, hence the polling. The other branches
        // that check the file compare at once, as their event has to write before it returns.
        QTRY_COMPARE_WITH_TIMEOUT(storedValue(key).toSize(), resized, 5000);
    } else if (then == QLatin1String("finishRun")) {
        m_window->finishRun();
        QCOMPARE(storedValue(key).toSize(), resized);
    } else if (then == QLatin1String("destroy")) {
        destroyWindow(m_window);
        QCOMPARE(storedValue(key).toSize(), resized);
    } else if (then == QLatin1String("save")) {
        // Constructing the record loads it, and that load first stores the pending size. Without
        // this the record would hold 380 x 170 and save() would put it back over 430 x 210.
        CSettingsRecord record;
        QCOMPARE(record.miniSize, resized);
        record.label = QStringLiteral("Tower");
        QVERIFY(record.save());
        QCOMPARE(storedValue(key).toSize(), resized);
        QCOMPARE(storedValue(QStringLiteral("label")).toString(), QStringLiteral("Tower"));
    } else if (then == QLatin1String("settings")) {
        // Set up before the trigger, because the handler must be waiting when the dialog opens.
        // ran() then shows that the dialog really came up.
        auto driver = ModalDriver::when<CSettingsDIalog>([](CSettingsDIalog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("labelLineEdit"))->setText(QStringLiteral("Tower"));
            dialog->accept();
        });
        m_window->findChild<QAction *>(QStringLiteral("actionPreferences"))->trigger();
        QVERIFY(driver->ran());
        QCOMPARE(storedValue(QStringLiteral("label")).toString(), QStringLiteral("Tower"));
        QCOMPARE(storedValue(key).toSize(), resized);
        QCOMPARE(m_window->size(), resized);
    } else if (then == QLatin1String("swap")) {
        // Emitting the signal by hand plays the part of a box whose number changes from 0 to 5.
        // The number left, 0, becomes the suffix of the profile file.
        emit g_device->onRelayBoxIdChanged(0, 5);
        QCOMPARE(g_device->relayBoxId(), 5);
        // The box left keeps the size in its profile; the new box's file starts from it too.
        const QString profile = appFile(QStringLiteral("VorlaneRemoteControl.ini.0"));
        QCOMPARE(storedValue(QStringLiteral("label"), profile).toString(), QStringLiteral("Shack"));
        QCOMPARE(storedValue(key, profile).toSize(), resized);
        QCOMPARE(storedValue(QStringLiteral("relayBoxId")).toInt(), 5);
        QCOMPARE(storedValue(key).toSize(), resized);
    } else if (then == QLatin1String("mode")) {
        // Mode 1 is mini and 0 extended. Leaving extended mode must store 600 x 540 at once, and
        // returning must apply it rather than the 520 x 560 read at start.
        m_window->applyInterfaceMode(1);
        QCOMPARE(m_window->interfaceMode(), 1);
        QCOMPARE(storedValue(key).toSize(), resized);
        m_window->applyInterfaceMode(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), resized, 5000);
    } else {
        // A row with an unknown word fails instead of passing without a check.
        QFAIL(qPrintable(then));
    }
}

// A read-only INI file is its user's "do not change": the window's resizes and mode changes are kept
// in memory for the run, the file is never replaced, and the window says so once.
void TestMainWindowSettings::readOnlyIniKeepsTheWindowsChangesInMemory_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("extended");
    QTest::newRow("the run ends in order") << "finishRun" << false;
    QTest::newRow("another setting saved") << "save" << false;
    QTest::newRow("another interface mode and back") << "mode" << true;
}

void TestMainWindowSettings::readOnlyIniKeepsTheWindowsChangesInMemory()
{
    QFETCH(QString, then);
    QFETCH(bool, extended);
    const QString key = extended ? QStringLiteral("extendedSize") : QStringLiteral("miniSize");
    const QSize before = extended ? QSize(520, 560) : QSize(380, 170);
    const QSize resized = extended ? QSize(600, 540) : QSize(430, 210);
    writeIniText({QStringLiteral("interfaceMode=") + (extended ? "extended" : "mini"),
                  QStringLiteral("%1=@Size(%2 %3)").arg(key).arg(before.width()).arg(before.height()),
                  QStringLiteral("label=Shack")});
    // Saved once while writable, so that no refusal of an earlier row is remembered.
    QVERIFY(CSettingsRecord().save());
    const QByteArray path = QFile::encodeName(CSettingsRecord::filePath());
    QCOMPARE(::chmod(path.constData(), 0444), 0);
    QFile file(CSettingsRecord::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();

    LogCapture log;
    m_window = extended ? new GenericModelWindow : new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->startUpFinished(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), before, 5000);

    m_window->resize(resized);
    if (then == QLatin1String("finishRun")) {
        m_window->finishRun();
    } else if (then == QLatin1String("save")) {
        CSettingsRecord record;
        record.label = QStringLiteral("Tower");
        QVERIFY(!record.save());
    } else {
        m_window->applyInterfaceMode(1);
        QCOMPARE(m_window->interfaceMode(), 1);
        m_window->applyInterfaceMode(0);
        // The size comes back from memory: the file still holds the old one.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), resized, 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_window->settingsNote() && m_window->settingsNote()->isVisible(), 5000);
    QCOMPARE(m_window->settingsNote()->text(),
             QStringLiteral(
                 "Settings not saved: VorlaneRemoteControl.ini is read-only; changes last until the program ends"));
    QCOMPARE(m_window->settingsNote()->toolTip(), CSettingsRecord::filePath());
    if (then != QLatin1String("finishRun"))
        QCOMPARE(m_window->size(), resized);

    QFile after(CSettingsRecord::filePath());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), stored);
    struct stat st;
    QCOMPARE(::stat(path.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
    QCOMPARE(log.countStartingWith(QStringLiteral("CSettingsRecord::save() - settings not saved: ")), 1);
}

void TestMainWindowSettings::storedHeadingsReachWindowAntennaAndMap_data()
{
    QTest::addColumn<QString>("stored");
    // The heading expected after loading: 0 up to but not including 360 is kept, -1 is kept as no
    // heading, and anything else becomes 0.
    QTest::addColumn<double>("heading");

    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("-inf") << "-inf" << 0.0;
    // Finite, yet far beyond the range of int, so a test for nan and infinity alone would let it
    // through.
    QTest::newRow("1e308") << "1e308" << 0.0;
    QTest::newRow("-1e308") << "-1e308" << 0.0;
    QTest::newRow("360, a full turn") << "360" << 0.0;
    QTest::newRow("720") << "720" << 0.0;
    // Shows that bad values are replaced, not wrapped: wrapping would give 355.
    QTest::newRow("-5") << "-5" << 0.0;
    QTest::newRow("not a number at all") << "north" << 0.0;
    QTest::newRow("-1, no heading") << "-1" << -1.0;
    QTest::newRow("0") << "0" << 0.0;
    QTest::newRow("90") << "90" << 90.0;
    QTest::newRow("359.5") << "359.5" << 359.5;
}

void TestMainWindowSettings::storedHeadingsReachWindowAntennaAndMap()
{
    QFETCH(QString, stored);
    QFETCH(double, heading);

    // Two rotor antennas and two fixed ones, all enabled, on the map of the extended mode.
    QStringList lines{QStringLiteral("interfaceMode=extended")};
    for (int n = 1; n <= 4; ++n)
        lines << QStringLiteral("Angles%1=%2").arg(n).arg(stored) << QStringLiteral("Enabled%1=true").arg(n);
    writeIniText(lines);
    // The record holds what the file holds; only the window shows a usable heading.
    const CSettingsRecord record;
    QCOMPARE(record.angles[0], stored.toDouble());

    m_window = new GenericModelWindow;
    auto *map = m_window->findChild<CVorlaneAzimuthalWidget *>(QStringLiteral("azimuthalWidget"));
    QVERIFY(map);
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    QCOMPARE(antennas.size(), 4);
    // The current-angle box holds 0..359; the turn-to box and the displays wrap, as for any heading.
    const int whole = int(heading);
    const int wrapped = whole < 0 ? whole + 360 : whole;
    for (CVorlaneAntenna *antenna : antennas) {
        const int i = antenna->index();
        QCOMPARE(antenna->angle(), heading);
        QCOMPARE(antenna->target(), heading);
        antenna->refreshPanel();
        QCOMPARE(antenna->panel()->form()->angleSpinBox->value(), qBound(0, whole, 359));
        QCOMPARE(antenna->panel()->form()->turnToSpinBox->value(), wrapped);
        QCOMPARE(map->displays().at(i)->rotation(), wrapped);
    }
    map->syncDisplays();
    QCOMPARE(map->displays().at(2)->rotation(), wrapped);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_VERIFY_WITH_TIMEOUT(map->isVisible() && map->width() > 100, 5000);
    map->grab(); // a map-mode paint draws every arrow and label at these headings
    QVERIFY(map->radius() > 0);
}

void TestMainWindowSettings::propertiesButtonStaysInTheMapCorner()
{
    writeIniText({QStringLiteral("interfaceMode=extended"), QStringLiteral("extendedSize=@Size(520 560)")});
    m_window = new GenericModelWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *map = m_window->findChild<CVorlaneAzimuthalWidget *>(QStringLiteral("azimuthalWidget"));
    auto *button = m_window->findChild<QPushButton *>(QStringLiteral("propertiesButton"));
    QVERIFY(map && button);
    // Until the layout has given the map its real width, the corner rectangle would be worked out
    // from a passing size.
    QTRY_VERIFY_WITH_TIMEOUT(map->width() > 300, 5000);
    // As a child of the map, the button has its geometry in map coordinates, the same ones
    // cornerWidgetRect is compared in.
    QCOMPARE(button->parentWidget(), map);
    QTRY_COMPARE_WITH_TIMEOUT(button->geometry(), CVorlaneAzimuthalWidget::cornerWidgetRect(map->width()), 5000);
    QVERIFY(button->isVisible());

    m_window->resize(700, 600);
    // Both sides are evaluated anew at each poll, so the expected rectangle follows the map while
    // the layout settles.
    QTRY_COMPARE_WITH_TIMEOUT(button->geometry(), CVorlaneAzimuthalWidget::cornerWidgetRect(map->width()), 5000);
    QVERIFY(map->rect().contains(button->geometry()));
}

void TestMainWindowSettings::switchBoxNeverReadsTheMapImage()
{
    QImage image(1200, 1200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // A valid image has to be in place before the window is created; with no file to find, the
    // checks for an unloaded image would prove nothing.
    QVERIFY(image.save(appFile(QStringLiteral("AzimuthalMap.png"))));
    writeIniText({});
    m_window = new CMainWindow; // the switch box shows its panel alone
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *map = m_window->findChild<CVorlaneAzimuthalWidget *>(QStringLiteral("azimuthalWidget"));
    QVERIFY(map);
    // That something does not happen cannot be polled for, so a fixed wait gives a delayed load
    // the time to show itself.
    QTest::qWait(300);
    QVERIFY(!map->isVisible());
    QVERIFY(!map->isMapImageLoaded());
    QVERIFY(map->mapImage().isNull());
}

QTEST_MAIN(TestMainWindowSettings)
#include "tst_mainwindowsettings.moc"
