// README's example of a box on a remote computer, run as written: ser2net with README's own
// configuration serves the simulated box's pty on 127.0.0.1, and the full window reaches it by
// host:port. Skipped, with the reason, where ser2net is not installed or cannot start.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/faultwindow.h"
#include "support/logcapture.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace faultwindow;
using namespace mainwindowtesting;

namespace {

// README's example values, which the test puts its own in place of.
const QString ExampleAccepter = QStringLiteral("accepter: tcp,4001");
const QString ExampleDevice = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0");

// The ```yaml block of README.
QString readmeConfiguration()
{
    QFile readme(QStringLiteral(VORLANE_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpression block(QStringLiteral("```yaml\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
    return block.match(text).captured(1);
}

// The TCP ports a process listens on, from the sockets among its descriptors: ser2net is told to
// take any free port, and this reads back which one it took.
QList<quint16> listeningPorts(qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("socket:\\[(\\d+)\\]")).match(target);
        if (m.hasMatch())
            inodes.insert(m.captured(1));
    }
    QList<quint16> ports;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // local address, remote address, state (0A: listening), ..., inode at field 9
            if (fields.size() > 9 && fields.at(3) == QLatin1String("0A") && inodes.contains(fields.at(9)))
                ports << quint16(fields.at(1).section(QLatin1Char(':'), 1).toUInt(nullptr, 16));
        }
    }
    return ports;
}

} // namespace

class TestItSer2net : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readmeExampleReachesTheBox();

private:
    CMainWindow *m_window = nullptr;
    QProcess m_server;
};

void TestItSer2net::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItSer2net::cleanup()
{
    destroyWindowAndAntennas(m_window);
    stopProcess(m_server);
    removeApplicationFiles();
}

void TestItSer2net::readmeExampleReachesTheBox()
{
    const QString configuration = readmeConfiguration();
    QVERIFY2(configuration.contains(ExampleAccepter) && configuration.contains(ExampleDevice),
             qPrintable(QStringLiteral("README's ser2net example changed:\n") + configuration));

    const QString ser2net = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (ser2net.isEmpty())
        QSKIP("ser2net is not installed (Debian package ser2net; scripts/setup installs it)");

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("box"));
    BoxSimProcess sim({"--model", "sw408k", "--antenna", "6", "--radio", "3", "--link", link});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    // README's configuration, on the loopback with a port the system picks, for the simulator.
    QString local = configuration;
    local.replace(ExampleAccepter, QStringLiteral("accepter: tcp,127.0.0.1,0"));
    local.replace(ExampleDevice, link);
    const QString configPath = dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(local.toUtf8());
    config.close();

    // -n: stay in the foreground; -u: no UUCP lock files, which need a system directory.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(ser2net, {"-n", "-u", "-c", configPath});
    if (!m_server.waitForStarted(5000))
        QSKIP(qPrintable(QStringLiteral("ser2net cannot start: %1").arg(m_server.errorString())));
    QList<quint16> ports;
    QElapsedTimer clock;
    clock.start();
    while (ports.isEmpty() && m_server.state() == QProcess::Running && clock.elapsed() < 10000) {
        QTest::qWait(50);
        ports = listeningPorts(m_server.processId());
    }
    if (ports.isEmpty())
        QSKIP(qPrintable(
            QStringLiteral("ser2net did not start listening: %1").arg(QString::fromLocal8Bit(m_server.readAll()))));
    const QString name = QStringLiteral("127.0.0.1:%1").arg(ports.first());

    // The shack side: the window with host:port as its port.
    QVERIFY(startWindow(sim, m_window, name));
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel) == expectedView({6}, 3, true), 20000);

    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F2);
    QVERIFY(sim.waitForReceived("K2\r\n", 10000));
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel) == expectedView({2}, 3, true), 10000);

    // The adapter behind the server is pulled and plugged in again: ser2net drops the connection,
    // the program connects again and ser2net opens the device again behind its stable name.
    LogCapture log;
    QVERIFY(sim.sendControl(QStringLiteral("unplug:2500")));
    QTRY_VERIFY_WITH_TIMEOUT(!viewOf(panel).power, 15000);
    QVERIFY(sim.sendControl(QStringLiteral("set antenna 1")));
    QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel) == expectedView({1}, 3, true), 30000);
    QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl - Ligacao de volta [%1]").arg(name)), 1);
    QVERIFY(m_server.state() == QProcess::Running);
}

QTEST_MAIN(TestItSer2net)
#include "tst_it_ser2net.moc"
