// Every model of the registry (and the two-antenna model the tests declare) against a box peer of
// the tests' own (tests/support/boxpeer.h): the pause the box gets after every command when the
// operator asks for two close together, and the tries of a status query that gets no reply.
#include <QtTest>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <functional>

#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/boxpeer.h"
#include "support/devicemodeltesting.h"
#include "support/logcapture.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

using namespace devicemodels;

namespace {
// What each model owes the box, model by model. A model of the registry that is missing here
// fails the table: its wire has to be written down before it ships.
struct Wire
{
    BoxPeer::Status status = BoxPeer::Status::TwoBytes;
    int antennaGapMs = 0; // after an antenna key
    int txGapMs = 0;      // after a TX key, where the panel has TX LEDs
    int radioGapMs = 0;   // after a radio key, where the panel has radios
    int tries = 3;        // of a status query
    int tryMs = 100;      // the longest wait of one try
    int sleepMs = 100;    // between the query's write and its first try
    // Logged once for every try that got no line; empty when none is.
    QString emptyTryLine;
};

const QHash<QString, Wire> &wires()
{
    static const QHash<QString, Wire> table{
        // Commands without a pause of their own: only the write is awaited.
        {"generic", Wire{}},
        {"kt200x", Wire{}},
        // A relay switch needs 30 ms before the next command, a radio 10 ms.
        {"sw408k", Wire{BoxPeer::Status::TwoBytes, 30, 0, 10, 3, 100, 100, {}}},
        {"sw402", Wire{BoxPeer::Status::TwoBytes, 30, 0, 10, 3, 100, 100, {}}},
        {"rt517m", Wire{BoxPeer::Status::TwoBytes, 30, 0, 10, 3, 100, 100, {}}},
        // 33 ms after every switch, before the first of its two status reads.
        {"tridexms", Wire{BoxPeer::Status::TwoBytes, 33, 33, 0, 3, 100, 100, {}}},
        // One status byte, 31 short tries straight after the write, each empty one logged.
        {"sw405p",
         Wire{BoxPeer::Status::SingleByte, 30, 0, 10, 31, 50, 0, QStringLiteral("Dados recebidos: nada")}},
    };
    return table;
}

// The peer reads on its own thread: a late wake-up of that thread for one line can make the gap
// before the next one look shorter than it was on the wire. The faults this table is for leave
// no gap at all or a third of it.
constexpr double ReadSlackMs = 5.0;

enum class Press { Antenna, OtherAntenna, Tx, Radio };

struct Step
{
    int atMs;
    Press press;
};
} // namespace

Q_DECLARE_METATYPE(Step)

class TestDeviceModelGaps : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup();

    void everyCommandGetsItsPause_data();
    void everyCommandGetsItsPause();
    void statusQueryTries_data();
    void statusQueryTries();

private:
    bool start(const CDeviceModel &model, BoxPeer::Status status);
    void press(Press which);

    BoxPeer *m_peer = nullptr;
    CVorlaneRemoteControl *m_controller = nullptr;
    CVorlaneRemoteControlWidget *m_panel = nullptr;
};

void TestDeviceModelGaps::cleanup()
{
    if (m_controller) {
        const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
        m_controller->close();
        delete m_controller;
        qDeleteAll(antennas);
    }
    delete m_panel;
    delete m_peer;
    m_controller = nullptr;
    m_panel = nullptr;
    m_peer = nullptr;
    QFile::remove(CSettingsRecord::filePath());
}

bool TestDeviceModelGaps::start(const CDeviceModel &model, BoxPeer::Status status)
{
    m_peer = new BoxPeer(status);
    if (!m_peer->start())
        return false;
    // Antenna 1 on, the relay box number the model expects, no rotor selected.
    if (status == BoxPeer::Status::SingleByte)
        m_peer->setStatus(0x01);
    else
        m_peer->setStatus(quint8(0x01 | (model.relayBoxId << 4)), 0x00);
    m_peer->setHeading(123);
    m_controller = model.build(CSettingsRecord());
    m_panel = new CVorlaneRemoteControlWidget();
    m_controller->setRemoteControlWidget(m_panel);
    m_panel->resize(700, 120);
    m_controller->layoutPanel(700, 120);
    m_controller->setRelayBoxId(model.relayBoxId);
    // The timer never falls due: the passes are left out, the presses and queries are the test's.
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    // The initial sweep runs inside open.
    return m_controller->open(m_peer->portName());
}

// As the panel reports a press: its signals, which the model's and the controller's slots take.
void TestDeviceModelGaps::press(Press which)
{
    const int antennas = m_controller->antennaCount();
    switch (which) {
    case Press::Antenna:
        emit m_panel->onAtennaButtonChange(qMin(2, antennas - 1), true);
        break;
    case Press::OtherAntenna:
        emit m_panel->onAtennaButtonChange(qMin(3, antennas - 1), true);
        break;
    case Press::Tx:
        emit m_panel->onAtennaTXButtonChange(0);
        break;
    case Press::Radio:
        emit m_panel->onRadioButtonChange(qMin(1, m_controller->radioCount() - 1), true);
        break;
    }
}

void TestDeviceModelGaps::everyCommandGetsItsPause_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("duringQuery");
    QTest::addColumn<QList<Step>>("steps");
    const QList<CDeviceModel> models = registryModelsAndTwoAntennaSwitch();
    for (int i = 0; i < models.size(); ++i) {
        const CDeviceModel &model = models.at(i);
        const QByteArray key = model.key.toLatin1();
        QTest::newRow(key + ": two presses 10 ms apart")
            << i << false << QList<Step>{{0, Press::Antenna}, {10, Press::OtherAntenna}};
        QTest::newRow(key + ": a press during a query's wait") << i << true << QList<Step>{{30, Press::Antenna}};
        QTest::newRow(key + ": two presses during a query's wait")
            << i << true << QList<Step>{{30, Press::Antenna}, {40, Press::OtherAntenna}};
        // The second press lands in the first command's own pause.
        const Press other = model.answers.radioCount > 0 ? Press::Radio
                            : model.answers.txLedCount > 0 ? Press::Tx
                                                            : Press::OtherAntenna;
        QTest::newRow(key + ": a press during a command's wait")
            << i << false << QList<Step>{{0, Press::Antenna}, {5, other}};
        if (model.answers.txLedCount > 0) {
            QTest::newRow(key + ": a TX press, then an antenna")
                << i << false << QList<Step>{{0, Press::Tx}, {10, Press::Antenna}};
        }
    }
}

void TestDeviceModelGaps::everyCommandGetsItsPause()
{
    QFETCH(int, row);
    QFETCH(bool, duringQuery);
    QFETCH(QList<Step>, steps);
    const CDeviceModel model = registryModelsAndTwoAntennaSwitch().at(row);
    QVERIFY2(wires().contains(model.key), qPrintable(model.key + " has no row in the wire table"));
    const Wire wire = wires().value(model.key);
    QVERIFY(start(model, wire.status));
    m_peer->clear();
    // A reply well inside a query's first wait, so that a press can fall inside the query.
    m_peer->setReplyDelayMs(60);

    for (const Step &step : steps)
        QTimer::singleShot(step.atMs, Qt::PreciseTimer, m_controller, [this, step]() { press(step.press); });
    if (duringQuery)
        m_controller->getStatus(); // the presses fall inside its sleep or its tries
    // Every press sends one command (a TX press on a model without TX LEDs is not asked for).
    const auto commandsSeen = [this]() {
        int commands = 0;
        for (const BoxPeer::Line &line : m_peer->lines())
            commands += BoxPeer::isQuery(line.text) ? 0 : 1;
        return commands;
    };
    QTRY_COMPARE_WITH_TIMEOUT(commandsSeen(), steps.size(), 20000);
    // All that was asked for has returned; one more query closes the last command's gap.
    m_controller->getStatus();
    QTRY_VERIFY_WITH_TIMEOUT(!m_peer->lines().isEmpty() && m_peer->lines().constLast().text == "K0", 20000);

    const CBoxModels::Row &keys = *model.answers.protocol;
    const auto named = [](const char *const list[], int count, const QByteArray &key) {
        for (int i = 0; i < count; ++i) {
            if (key == list[i])
                return true;
        }
        return false;
    };
    const QList<BoxPeer::Line> lines = m_peer->lines();
    QStringList wireText;
    for (int i = 0; i < lines.size(); ++i) {
        wireText << QString::fromLatin1(lines.at(i).text);
        if (i + 1 < lines.size())
            wireText << QStringLiteral("+%1").arg((lines.at(i + 1).atNs - lines.at(i).atNs) / 1e6, 0, 'f', 1);
    }
    // The wire with the gaps in ms, for the record of a run.
    qDebug("%s", qPrintable(wireText.join(' ')));
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &command = lines.at(i).text;
        if (BoxPeer::isQuery(command))
            continue;
        QVERIFY2(command.startsWith('K'), qPrintable(wireText.join(' ')));
        int owed = -1;
        if (named(keys.antennaKeys, keys.antennas, command))
            owed = wire.antennaGapMs;
        else if (named(keys.txKeys, keys.txFlags, command))
            owed = wire.txGapMs;
        else if (named(keys.radioKeys, keys.radios, command))
            owed = wire.radioGapMs;
        QVERIFY2(owed >= 0,
                 qPrintable("unexpected command " + QString::fromLatin1(command) + " in " + wireText.join(' ')));
        const double gapMs = (lines.at(i + 1).atNs - lines.at(i).atNs) / 1e6;
        QVERIFY2(gapMs >= owed - ReadSlackMs, qPrintable(QStringLiteral("%1 followed after %2 ms, owed %3 ms: %4")
                                                             .arg(QString::fromLatin1(lines.at(i + 1).text))
                                                             .arg(gapMs, 0, 'f', 1)
                                                             .arg(owed)
                                                             .arg(wireText.join(' '))));
    }
}

void TestDeviceModelGaps::statusQueryTries_data()
{
    QTest::addColumn<int>("row");
    const QList<CDeviceModel> models = registryModelsAndTwoAntennaSwitch();
    for (int i = 0; i < models.size(); ++i)
        QTest::newRow(qPrintable(models.at(i).key)) << i;
}

// A box that answers line ends only: every try reads one (and logs its dump), none ends the query,
// so the dumps count the tries. A box that answers nothing: every try waits its whole time.
void TestDeviceModelGaps::statusQueryTries()
{
    QFETCH(int, row);
    const CDeviceModel model = registryModelsAndTwoAntennaSwitch().at(row);
    QVERIFY2(wires().contains(model.key), qPrintable(model.key + " has no row in the wire table"));
    const Wire wire = wires().value(model.key);
    QVERIFY(start(model, wire.status));

    {
        m_peer->setSilent(true);
        LogCapture log;
        QElapsedTimer took;
        took.start();
        QVERIFY(!m_controller->getStatus().valid);
        const qint64 elapsed = took.elapsed();
        QVERIFY2(elapsed >= wire.sleepMs + wire.tries * wire.tryMs,
                 qPrintable(QStringLiteral("%1 ms for %2 tries of %3 ms").arg(elapsed).arg(wire.tries).arg(wire.tryMs)));
        QCOMPARE(log.countStartingWith(QStringLiteral("Resposta de [K0]")), 0);
        if (!wire.emptyTryLine.isEmpty())
            QCOMPARE(log.count(wire.emptyTryLine), wire.tries);
    }

    m_peer->setSilent(false);
    m_peer->setLineEnds(64);
    LogCapture log;
    QVERIFY(!m_controller->getStatus().valid);
    QCOMPARE(log.count(QStringLiteral("Resposta de [K0]: 1 bytes")), wire.tries);
    if (!wire.emptyTryLine.isEmpty())
        QCOMPARE(log.count(wire.emptyTryLine), 0);
}

QTEST_MAIN(TestDeviceModelGaps)
#include "tst_it_devicemodelgaps.moc"
