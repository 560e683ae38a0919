// A start without a port the operator chose: the window opens nothing, says so in its line and asks
// with the port chooser; the simulator's pty is the only port the system lists, so a start that took
// "the first port there is" would write to it. Once a port is picked and stored, it opens as any stored port.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "config/csettingsrecord.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "dialogs/cserialportselectiondialog.h"
#include "mainwindow/cmainwindow.h"
#include "mainwindow/cportprompt.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"
#include "ui_cserialportselectiondialog.h"

using namespace mainwindowtesting;

namespace {
const QByteArray Poll("K0\r\n");
// Longer than a start-up sweep takes to send its first polls.
const int QuietMs = 1500;

void writeIni(const QByteArray &contents)
{
    QFile file(CSettingsRecord::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), qint64(contents.size()));
}

QByteArray iniText()
{
    QFile file(CSettingsRecord::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestItFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingOpensUntilAPortIsChosen_data();
    void nothingOpensUntilAPortIsChosen();
    void unreadableSettingsOpenNoPort_data();
    void unreadableSettingsOpenNoPort();

private:
    // The simulator's pty as the system's only serial port.
    bool startSimulatorAsOnlyPort();
    CSerialPortSelectionDialog *shownChooser() const;

    BoxSimProcess m_sim{{"--model", "sw408k", "--antenna", "2", "--radio", "1"}};
    CMainWindow *m_window = nullptr;
};

void TestItFirstStart::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItFirstStart::cleanup()
{
    destroyWindow(m_window);
    CSerialPortSelectionDialog::setSystemPortsForTesting({});
    m_sim.stop();
    removeApplicationFiles();
    QDir dir(QCoreApplication::applicationDirPath());
    if (QFileInfo(CSettingsRecord::filePath()).isDir())
        dir.rmdir(CSettingsRecord::filePath());
}

bool TestItFirstStart::startSimulatorAsOnlyPort()
{
    if (!m_sim.start())
        return false;
    const QString pty = m_sim.portName();
    CSerialPortSelectionDialog::setSystemPortsForTesting([pty]() {
        return QList<CSerialPortSelectionDialog::Port>{{pty, pty, QStringLiteral("pseudo-terminal"), QString()}};
    });
    return true;
}

CSerialPortSelectionDialog *TestItFirstStart::shownChooser() const
{
    CSerialPortSelectionDialog *chooser = m_window ? m_window->portPrompt()->chooser() : nullptr;
    return chooser && chooser->isVisible() ? chooser : nullptr;
}

void TestItFirstStart::nothingOpensUntilAPortIsChosen_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("no INI file") << QByteArray();
    QTest::newRow("empty port stored") << QByteArray("[General]\ncomPortName=\nrelayBoxId=0\n");
}

void TestItFirstStart::nothingOpensUntilAPortIsChosen()
{
    QFETCH(QByteArray, ini);
    QVERIFY2(startSimulatorAsOnlyPort(), qPrintable(m_sim.errorString()));
    if (!ini.isEmpty())
        writeIni(ini);

    m_window = new CMainWindow;
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(shownChooser(), 15000);
    CSerialPortSelectionDialog *chooser = shownChooser();
    QCOMPARE(chooser->ui()->listWidget->count(), 1);
    QCOMPARE(chooser->ui()->listWidget->item(0)->text(), m_sim.portName());
    QCOMPARE(m_window->linkLine()->text(), QStringLiteral("No port chosen: pick the box's port"));
    QVERIFY(m_window->linkLine()->isVisible());
    // The chooser stands beside the window, not in front of its input.
    QVERIFY(!QApplication::activeModalWidget());

    QTest::qWait(QuietMs);
    QCOMPARE(m_sim.received(), QByteArray());
    QVERIFY(!m_window->windowTitle().contains(QLatin1Char('[')));
    // Nothing names a port the operator did not give.
    QCOMPARE(QSettings(CSettingsRecord::filePath(), QSettings::IniFormat).value("comPortName").toString(),
             QString());
    QVERIFY2(!iniText().contains(m_sim.portName().toUtf8()), iniText().constData());

    // Picked and stored, the port opens and is polled.
    chooser->ui()->listWidget->setCurrentRow(0);
    QTest::mouseClick(chooser->ui()->okButton, Qt::LeftButton);
    QCOMPARE(CSettingsRecord().comPortName, m_sim.portName());
    QVERIFY(m_sim.waitForReceived(Poll, 15000, 3));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->linkLine()->isHidden(), 15000);
    QVERIFY(m_window->windowTitle().contains(m_sim.portName()));
    QTRY_VERIFY_WITH_TIMEOUT(!shownChooser(), 5000);
}

void TestItFirstStart::unreadableSettingsOpenNoPort_data()
{
    QTest::addColumn<QByteArray>("contents"); // %1: the simulator's pty
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("says");
    QByteArray junk;
    for (int c = 0; c < 256; ++c)
        junk.append(char(c));
    QTest::newRow("serialised value") << QByteArray("[General]\ncomPortName=%1\nlabel=@Variant(") +
                                             QByteArray("\0\0\0\x01\x01", 5) + ")\n"
                                      << false << QStringLiteral("the file stays as it is");
    QTest::newRow("junk bytes") << "[General]\ncomPortName=%1\n" + junk + "\n" << false
                                << QStringLiteral("kept as %1").arg(CSettingsRecord::unreadableKeptAs());
    // Stored at the smallest size the window takes: still no caption under the line.
    QTest::newRow("junk bytes, smallest window")
        << "[General]\ncomPortName=%1\nminiSize=@Size(300 112)\n" + junk + "\n" << false
        << QStringLiteral("kept as %1").arg(CSettingsRecord::unreadableKeptAs());
    QTest::newRow("a directory") << QByteArray() << true << QStringLiteral("is not a regular file");
}

void TestItFirstStart::unreadableSettingsOpenNoPort()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, directory);
    QFETCH(QString, says);
    QVERIFY2(startSimulatorAsOnlyPort(), qPrintable(m_sim.errorString()));
    if (directory)
        QVERIFY(QDir().mkdir(CSettingsRecord::filePath()));
    else
        writeIni(contents.replace("%1", m_sim.portName().toUtf8()));

    m_window = new CMainWindow;
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(shownChooser(), 15000);
    // The whole text (the line itself may cut its end to stay in the title row).
    const QString line = m_window->linkLine()->toolTip();
    QVERIFY2(line.startsWith(QStringLiteral("Settings could not be read, no port opened: pick the box's port (")),
             qPrintable(line));
    QVERIFY2(line.contains(says), qPrintable(line));
    // At the first start's size (and the smallest) the long line keeps to the title row: every caption
    // stays in sight.
    QLabel *shown = m_window->linkLine();
    QVERIFY(shown->isVisible());
    QVERIFY(shown->font().pixelSize() >= 9);
    const auto *model = qobject_cast<CDeviceSW408KControl *>(g_device);
    QVERIFY(model);
    for (const QLabel *caption : model->antennaLabels() + model->radioLabels()) {
        QVERIFY(caption->isVisible());
        QVERIFY2(shown->geometry().bottom() < caption->geometry().top(),
                 qPrintable(QStringLiteral("line to %1, caption from %2")
                                .arg(shown->geometry().bottom())
                                .arg(caption->geometry().top())));
    }

    QTest::qWait(QuietMs);
    QCOMPARE(m_sim.received(), QByteArray());
    // The file in place now (a new one or the old one) names no port it did not have from the operator.
    if (!directory) {
        const QByteArray now = iniText();
        QCOMPARE(now.contains(m_sim.portName().toUtf8()), now == contents);
    }
}

QTEST_MAIN(TestItFirstStart)
#include "tst_it_firststart.moc"
