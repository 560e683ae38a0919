// The window with the switch box while its link is down, for each reason it can be down: the
// panel draws the box's state as unknown, the line over it names the port, the reason and what
// helps, and a press sends nothing, logs one line and is shown refused for a moment. The moment the
// box answers, its real state is back. A command whose write is cut short is never reported sent.

#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "device/models/cdevicesw408kcontrol.h"
#include "device/link/clinkproblem.h"
#include "support/devicemodeltesting.h"
#include "support/faultwindow.h"
#include "support/inmemoryfactory.h"

using namespace faultwindow;
using namespace mainwindowtesting;

namespace {
// Start of the log line that a refused press writes. The rest of that line is the text shown over
// the panel, so the tests count refusals by this prefix alone.
const QString Refused = QStringLiteral("CVorlaneRemoteControl - Comando nao enviado: ");

// An in-memory box whose port takes all but the last byte of every write.
class ShortWriteBox : public InMemoryBox
{
public:
    using InMemoryBox::InMemoryBox;

protected:
    // Hands on one byte less than asked and returns what the base class accepted, so the caller
    // sees a short count and no error. A four-byte command such as K8 with its line end comes back
    // as 3; a single byte comes back as 0.
    qint64 writeData(const char *data, qint64 size) override
    {
        return size > 1 ? InMemoryBox::writeData(data, size - 1) : 0;
    }
};

// Injects ShortWriteBox where a controller would open a real port. It only borrows the simulator,
// which must outlive every device opened here.
class ShortWriteFactory : public CPortFactory
{
public:
    explicit ShortWriteFactory(BoxSimulator *sim) : m_sim(sim) {}
    // The port name is ignored. Each call makes a new device and passes it on in the Opening; the
    // factory keeps no pointer to it and does not delete it.
    Opening open(const QString &) override
    {
        Opening opening;
        auto *device = new ShortWriteBox(m_sim);
        opening.opened = device->open(QIODevice::ReadWrite);
        opening.device = device;
        return opening;
    }

private:
    BoxSimulator *m_sim;
};

// Compares the buttons only. Power is checked separately by the caller.
bool allUnknown(CVorlaneRemoteControlWidget *panel)
{
    return viewOf(panel).sameButtons(unknownView());
}
} // namespace

// Whatever a test starts or leaves on disk is held in the members, because Qt Test calls cleanup()
// after each data row, also when a check has ended the test function early.
class TestItLinkDown : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void downLinkIsShownAndRefusesPresses_data();
    void downLinkIsShownAndRefusesPresses();
    void cutShortWriteIsNeverReportedSent();
    void lockOfAProgramGoneIsTakenOver_data();
    void lockOfAProgramGoneIsTakenOver();

private:
    void buildWindow(const QString &portName);

    CMainWindow *m_window = nullptr;
    // Stays null in the rows without a box (missing port, refusing host), so the shared steps test
    // it before use.
    BoxSimProcess *m_sim = nullptr;
    // A live process whose pid stands in the lock file of the busy row.
    QProcess m_holder;
    // Empty as long as no lock file was written; cleanup() removes the file it names.
    QString m_lockPath;
};

void TestItLinkDown::init()
{
    removeApplicationFiles();
}

void TestItLinkDown::cleanup()
{
    destroyWindowAndAntennas(m_window);
    // The lock goes before the simulator: once its terminal is closed, another test's simulator may
    // get the same number, and would find the port taken by this test's holder.
    if (!m_lockPath.isEmpty())
        QFile::remove(m_lockPath);
    m_lockPath.clear();
    if (m_holder.state() != QProcess::NotRunning) {
        m_holder.kill();
        m_holder.waitForFinished(5000);
    }
    delete m_sim;
    m_sim = nullptr;
    removeApplicationFiles();
}

// The record must be saved before the window is constructed, since the window takes its port from
// the stored settings. Relay number 0 is what the switch box reports, so no profile swap gets in
// the way.
void TestItLinkDown::buildWindow(const QString &portName)
{
    CSettingsRecord record;
    record.comPortName = portName;
    record.relayBoxId = 0;
    record.save();
    m_window = new CMainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestItLinkDown::downLinkIsShownAndRefusesPresses_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("says");
    QTest::newRow("no such port") << "missing" << QStringList{"no such port", "trying again every 2\u00a0s"};
    QTest::newRow("network host refuses")
        << "network" << QStringList{"no answer from 127.0.0.1:", "trying again every 2\u00a0s"};
    QTest::newRow("port locked by a live program")
        << "busy" << QStringList{"another program has the port", "process ", "trying again every 2\u00a0s"};
    QTest::newRow("box silent") << "silent" << QStringList{"the box does not answer", "trying again"};
}

void TestItLinkDown::downLinkIsShownAndRefusesPresses()
{
    QFETCH(QString, reason);
    QFETCH(QStringList, says);

    QTemporaryDir dir;
    QString port;
    if (reason == QLatin1String("missing")) {
        port = dir.filePath(QStringLiteral("ttyGONE"));
        buildWindow(port);
    } else if (reason == QLatin1String("network")) {
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        port = QStringLiteral("127.0.0.1:%1").arg(free.serverPort());
        free.close(); // nobody listens there now
        buildWindow(port);
    } else {
        m_sim = new BoxSimProcess({"--model", "sw408k", "--antenna", "2", "--radio", "3"});
        m_sim->useDeviceName();
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
        port = m_sim->portName();
        if (reason == QLatin1String("busy")) {
            // Another program's lock on the port, as the serial layer writes it.
            m_holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
            QVERIFY(m_holder.waitForStarted(10000));
            QString name = port.mid(int(qstrlen("/dev/")));
            m_lockPath = QStringLiteral("/var/lock/LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
            QFile lock(m_lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
            lock.write(QByteArray::number(m_holder.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() +
                       "\n");
            lock.close();
            buildWindow(port);
        } else {
            QVERIFY(startWindow(*m_sim, m_window));
            QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 20000);
            QVERIFY(m_sim->sendControl(QStringLiteral("fault silent")));
        }
    }
    CVorlaneRemoteControlWidget *panel = g_device->remoteControlWidget();
    QLabel *line = m_window->linkLine();
    QVERIFY(line);

    // The line over the panel: the port, the reason, the hint, the retry.
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && line->text().contains(says.first()), 20000);
    const QString problem = line->text();
    if (reason != QLatin1String("network"))
        QVERIFY2(problem.startsWith(port + QStringLiteral(": ")), qPrintable(problem));
    for (const QString &part : says)
        QVERIFY2(problem.contains(part), qPrintable(problem));
    if (reason == QLatin1String("busy"))
        QVERIFY2(problem.contains(QString::number(m_holder.processId())), qPrintable(problem));
    QVERIFY(!line->property("emphasised").toBool());
    QVERIFY(line->geometry().top() == 0 && line->width() == panel->width());
    QVERIFY(allUnknown(panel));
    QVERIFY(!viewOf(panel).power);
    QVERIFY2(m_window->windowTitle().endsWith(QStringLiteral(" [%1]").arg(port)), qPrintable(m_window->windowTitle()));

    // Presses of every kind: each one refused once, nothing written, nothing lit.
    LogCapture log;
    if (m_sim)
        m_sim->clearReceived();
    const QList<std::function<void()>> presses{
        [&]() { QTest::mouseClick(panel->antennaButtons().at(3), Qt::LeftButton); },
        [&]() { QTest::mouseClick(panel->radioButtons().at(1), Qt::LeftButton); },
        [&]() { QTest::keyClick(m_window, Qt::Key_F3); },
        [&]() { QTest::keyClick(m_window, Qt::Key_F8); },
        // An armed split: the antenna press that would send it.
        [&]() {
            QTest::keyClick(m_window, Qt::Key_F12);
            QTest::mouseClick(panel->antennaButtons().at(4), Qt::LeftButton);
        },
    };
    for (int n = 0; n < presses.size(); ++n) {
        presses.at(n)();
        QCOMPARE(log.countStartingWith(Refused), n + 1);
        QVERIFY2(line->isVisible() && line->property("emphasised").toBool(), qPrintable(line->text()));
        QCOMPARE(line->text(), QStringLiteral("Not sent: no link to %1").arg(port));
        QVERIFY2(allUnknown(panel), qPrintable(viewOf(panel).toString()));
    }
    QCOMPARE(log.linesStartingWith(Refused).first(), Refused + QStringLiteral("Not sent: no link to %1").arg(port));
    QCOMPARE(log.count(QStringLiteral("Comando enviado!")), 0);
    QCOMPARE(log.count(QStringLiteral("Comando TogleRX")), 0);
    if (m_sim) {
        QTest::qWait(300);
        QCOMPARE(devicemodels::commandsBesidesPolls(m_sim->received()), QStringList());
    }
    // The refusal is shown for a moment, then the reason again.
    QTRY_VERIFY_WITH_TIMEOUT(!line->property("emphasised").toBool(), CMainWindow::RefusalShownMs + 10000);
    QVERIFY(line->isVisible());
    QVERIFY2(line->text().contains(says.first()), qPrintable(line->text()));

    // The box answers again: its real state is back and the line goes.
    if (reason == QLatin1String("silent"))
        QVERIFY(m_sim->sendControl(QStringLiteral("fault none")));
    if (reason == QLatin1String("busy")) {
        m_holder.kill(); // its lock file stays behind, and is taken over
        m_holder.waitForFinished(5000);
    }
    if (m_sim) {
        QTRY_VERIFY_WITH_TIMEOUT(viewOf(panel).sameButtons(expectedView({2}, 3, true)) && viewOf(panel).power, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(line->isHidden(), 10000);
        if (reason == QLatin1String("busy"))
            QCOMPARE(CLinkProblem::findLockFile(port).pid, QCoreApplication::applicationPid());
    }
}

void TestItLinkDown::cutShortWriteIsNeverReportedSent()
{
    BoxSimulator sim;
    CDeviceSW408KControl controller{CSettingsRecord()};
    controller.setPortFactory(std::make_unique<ShortWriteFactory>(&sim));
    controller.setMonitoringInterval(24 * 3600 * 1000);
    QVERIFY(controller.open(QStringLiteral("memory")));

    LogCapture log;
    controller.toggleRadio(1);
    QCOMPARE(log.count(QStringLiteral("Comando [K] Toggle Radio")), 1);
    QCOMPARE(log.count(QStringLiteral("Comando enviado!")), 0);
    QCOMPARE(
        log.countStartingWith(QStringLiteral("CVorlaneRemoteControl - FALHA ao enviar [K8]: 3 de 4 bytes aceitos")), 1);
    controller.close();
}

void TestItLinkDown::lockOfAProgramGoneIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("format"); // %1: the pid
    // Who removes it: "link" (and says so), "serial layer" (Qt's lock code takes a UUCP lock of a
    // process that is gone over itself), "nobody" (a file naming no process is no process's lock).
    QTest::addColumn<QString>("removedBy");
    QTest::newRow("Qt's own lock") << QByteArray("%1\nVorlaneRemoteControl\n") + QSysInfo::machineHostName().toUtf8()
                                   << "link";
    QTest::newRow("UUCP lock, pid padded") << QByteArray("%10\n") << "serial layer";
    QTest::newRow("Qt's lock naming pid 0")
        << QByteArray("0\nVorlaneRemoteControl\n") + QSysInfo::machineHostName().toUtf8() << "nobody";
}

void TestItLinkDown::lockOfAProgramGoneIsTakenOver()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, removedBy);
    m_sim = new BoxSimProcess({"--model", "sw408k"});
    m_sim->useDeviceName();
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    // Taken before its end is noticed: a finished QProcess answers 0, which names no process.
    QVERIFY(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(10000));
    QVERIFY(pid > 0);
    QString name = m_sim->portName().mid(int(qstrlen("/dev/")));
    m_lockPath = QStringLiteral("/var/lock/LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
    {
        QFile lock(m_lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text = format;
        text.replace("%10", QByteArray::number(pid).rightJustified(10, ' '));
        text.replace("%1", QByteArray::number(pid));
        lock.write(text);
    }
    QVERIFY(!CLinkProblem::findLockFile(m_sim->portName()).processAlive);

    CBoxConnection link;
    LogCapture log;
    if (removedBy == QLatin1String("nobody")) {
        QVERIFY(!link.open(m_sim->portName()));
        QCOMPARE(link.problem().kind(), CLinkProblem::Kind::Busy);
        QVERIFY2(link.problem().text().contains(QStringLiteral("names no process")), qPrintable(link.problem().text()));
        QCOMPARE(log.countStartingWith(QStringLiteral("CVorlaneRemoteControl::open() - Trava [")), 0);
        link.close();
        QVERIFY(QFile::exists(m_lockPath));
        return;
    }
    QVERIFY(link.open(m_sim->portName()));
    QCOMPARE(CLinkProblem::findLockFile(m_sim->portName()).pid, QCoreApplication::applicationPid());
    QVERIFY(link.problem().isNone());
    // Refused by the serial layer at first, the link removes it, says so, and opens.
    const QStringList said = log.linesStartingWith(QStringLiteral("CVorlaneRemoteControl::open() - Trava ["));
    if (removedBy == QLatin1String("link"))
        QCOMPARE(said,
                 QStringList{
                     QStringLiteral("CVorlaneRemoteControl::open() - Trava [%1] do processo %2, que terminou, removida")
                         .arg(QFileInfo(m_lockPath).canonicalFilePath())
                         .arg(pid)});
    else
        QCOMPARE(said, QStringList());
    link.close();
    QVERIFY(!QFile::exists(m_lockPath));
}

QTEST_MAIN(TestItLinkDown)
#include "tst_it_linkdown.moc"
