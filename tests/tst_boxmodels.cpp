// Every model of the registry (and the two models the tests declare) against the simulated box its
// entry names, the simulator's state machine in process: every antenna, TX, radio, split and rotor
// command the model's class sends reaches the box as the key the box's protocol row names, and changes
// on the box what that key changes. Also: each entry takes its counts from its row and builds a class
// of its own.
#include <QtTest>

#include <QFile>
#include <QMap>

#include <memory>
#include <string>
#include <vector>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/protocol/cboxmodels.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/devicemodeltesting.h"
#include "support/inmemoryfactory.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimoptions.h"

using namespace devicemodels;

namespace {
QStringList keyList(const char *const keys[], int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::fromLatin1(keys[i]);
    return list;
}

QList<CDeviceModel> models()
{
    return registryModelsAndTwoAntennaSwitch() << fourAntennaSwitch();
}

// A model's box: the simulator started from the entry's arguments, in process; without "--model",
// the box of the model's own row.
struct Box
{
    std::unique_ptr<BoxSimulator> sim;
    QString error;

    explicit Box(const CDeviceModel &model)
    {
        const QStringList &arguments = model.simulatorArguments;
        std::vector<std::string> text{"vorlane-boxsim"};
        for (const QString &a : arguments)
            text.push_back(a.toStdString());
        std::vector<const char *> argv;
        for (const std::string &a : text)
            argv.push_back(a.c_str());
        BoxSimOptions options;
        std::string message;
        if (!options.parse(int(argv.size()), argv.data(), &message)) {
            error = QString::fromStdString(message);
            return;
        }
        sim = std::make_unique<BoxSimulator>(arguments.contains(QStringLiteral("--model")) ? *options.model
                                                                                           : *model.answers.protocol);
        if (!options.configure(*sim, &message))
            error = QString::fromStdString(message);
    }

    QMap<QString, QString> state() const
    {
        QMap<QString, QString> map;
        for (const QString &pair : QString::fromStdString(sim->stateLine()).split(' ')) {
            const int eq = pair.indexOf('=');
            map.insert(pair.left(eq), pair.mid(eq + 1));
        }
        return map;
    }
    bool control(const QString &line) { return sim->control(line.toStdString(), 0).compare(0, 2, "ok") == 0; }
};
} // namespace

class TestBoxModels : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }
    void cleanup();

    void entriesTakeTheirRows_data();
    void entriesTakeTheirRows();
    void everyCommandReachesItsBox_data();
    void everyCommandReachesItsBox();

private:
    // The commands written since the last call, the status and heading polls left out.
    QStringList sent();

    CVorlaneRemoteControl *m_controller = nullptr;
    InMemoryFactory *m_factory = nullptr;
    int m_mark = 0;
};

void TestBoxModels::cleanup()
{
    if (m_controller) {
        const QList<CVorlaneAntenna *> antennas = m_controller->antennas();
        m_controller->close();
        delete m_controller;
        qDeleteAll(antennas);
    }
    m_controller = nullptr;
    m_factory = nullptr;
    m_mark = 0;
    QFile::remove(CSettingsRecord::filePath());
}

QStringList TestBoxModels::sent()
{
    QByteArray written;
    for (const QPointer<InMemoryBox> &device : m_factory->devices) {
        if (device)
            written += device->written();
    }
    const QByteArray fresh = written.mid(m_mark);
    m_mark = written.size();
    QStringList commands;
    for (const QString &line : commandsIn(fresh, true)) {
        if (line != QLatin1String("KG") && line != QLatin1String("C"))
            commands << line;
    }
    return commands;
}

void TestBoxModels::entriesTakeTheirRows_data()
{
    QTest::addColumn<int>("row");
    const QList<CDeviceModel> list = models();
    for (int i = 0; i < list.size(); ++i)
        QTest::newRow(qPrintable(list.at(i).key)) << i;
}

void TestBoxModels::entriesTakeTheirRows()
{
    QFETCH(int, row);
    const CDeviceModel model = models().at(row);
    const CBoxModels::Row *protocol = model.answers.protocol;
    QVERIFY2(protocol, qPrintable(model.key));
    QCOMPARE(QString::fromLatin1(protocol->key), model.key);
    const bool inRegistry = CDeviceModelRegistry::find(model.key) != nullptr;
    if (inRegistry) {
        // One key everywhere: the registry's is the row's and the simulator's.
        QCOMPARE(CBoxModels::find(protocol->key), protocol);
        QCOMPARE(model.simulatorArguments.mid(0, 2), (QStringList{"--model", model.key}));
    }
    const CDeviceModelAnswers &a = model.answers;
    QCOMPARE(a.antennaCount, protocol->antennas);
    QCOMPARE(a.radioCount, protocol->radios);
    QCOMPARE(a.txLedCount, protocol->txFlags);
    QCOMPARE(a.rotorCount, protocol->rotorCount);

    // The class is its own, so its default answers are its entry's and not a base class's.
    CVorlaneRemoteControl *controller = model.build(CSettingsRecord());
    const QString built = QString::fromLatin1(controller->metaObject()->className());
    const QList<CVorlaneAntenna *> antennas = controller->antennas();
    const int antennaCount = controller->antennaCount();
    const int radioCount = controller->radioCount();
    delete controller;
    qDeleteAll(antennas);
    QCOMPARE(built, QString::fromLatin1(model.modelClass->className()));
    QCOMPARE(antennaCount, protocol->antennas);
    QCOMPARE(radioCount, protocol->radios);
}

void TestBoxModels::everyCommandReachesItsBox_data()
{
    entriesTakeTheirRows_data();
}

void TestBoxModels::everyCommandReachesItsBox()
{
    QFETCH(int, row);
    const CDeviceModel model = models().at(row);
    const CBoxModels::Row &own = *model.answers.protocol;
    Box box(model);
    QVERIFY2(box.error.isEmpty(), qPrintable(box.error));
    // What the box takes: the row of the simulated box, which a model of the tests may share.
    const CBoxModels::Row &boxRow = box.sim->row();

    CSettingsRecord config;
    if (boxRow.rotors == CBoxModels::RotorMapping::ByAntenna) {
        // The antennas wired to the rotors as the box has them.
        for (int i = 0; i < CBoxModels::MaxAntennas && i < CSettingsRecord::SlotCount; ++i)
            config.rotorIds[i] = boxRow.rotorOfAntenna[i];
    }
    m_controller = model.build(config);
    auto factory = std::make_unique<InMemoryFactory>(box.sim.get());
    m_factory = factory.get();
    m_controller->setPortFactory(std::move(factory));
    m_controller->setRelayBoxId(model.relayBoxId);
    m_controller->setMonitoringInterval(24 * 3600 * 1000);
    QVERIFY(m_controller->open(QStringLiteral("box")));
    // The initial sweep runs once the link is up: its commands are not this test's.
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy() && box.state().value("commands").toInt() > 0, 20000);
    sent();

    const QString key = model.key;
    for (int i = 0; i < own.antennas; ++i) {
        QVERIFY(box.sim->setAntennaMask(0));
        m_controller->toggleAntenna(i);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 20000);
        QCOMPARE(sent(), keyList(boxRow.antennaKeys + i, 1));
        QCOMPARE(box.state().value("antenna"), QString::number(i + 1));
    }
    for (int i = 0; i < own.txFlags; ++i) {
        QVERIFY(box.control(QStringLiteral("set tx 0")));
        m_controller->toggleTxAntenna(i);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 20000);
        QVERIFY2(i < boxRow.txFlags, qPrintable(key + ": TX flag the box does not have"));
        QCOMPARE(sent(), keyList(boxRow.txKeys + i, 1));
        QCOMPARE(box.state().value("tx"), QString::number(i + 1));
    }
    for (int i = 0; i < own.radios; ++i) {
        QVERIFY(box.control(QStringLiteral("set radio 0")));
        m_controller->toggleRadio(i);
        QVERIFY2(i < boxRow.radios, qPrintable(key + ": radio the box does not have"));
        QCOMPARE(sent(), keyList(boxRow.radioKeys + i, 1));
        QCOMPARE(box.state().value("radio"), QString::number(i + 1));
    }
    for (int i = 0; own.hasSplit() && i < own.antennas; ++i) {
        QVERIFY(box.control(QStringLiteral("set split 0")));
        m_controller->toggleSplit(i);
        QVERIFY2(boxRow.hasSplit(), qPrintable(key + ": split the box does not have"));
        QCOMPARE(sent(), keyList(boxRow.splitKeys + i, 1));
        QCOMPARE(box.state().value("splitantenna"), QString::number(i + 1));
    }
    // Commands the model does not have send nothing.
    m_controller->toggleAntenna(own.antennas);
    m_controller->toggleTxAntenna(own.txFlags);
    m_controller->toggleRadio(own.radios);
    m_controller->toggleSplit(own.antennas);
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 20000);
    QCOMPARE(sent(), QStringList());

    // The rotor key where the box toggles its rotors with one.
    if (own.rotorKey) {
        QVERIFY(box.control(QStringLiteral("set rotor 0")));
        QVERIFY(m_controller->toggleRotor());
        QCOMPARE(sent(), QStringList{QString::fromLatin1(boxRow.rotorKey)});
        QCOMPARE(box.sim->selectedRotor(), 1);
    }
    if (own.rotorCount == 0)
        return;
    // Every rotor the model drives, selected and turned.
    for (int rotor = own.rotorCount - 1; rotor >= 0; --rotor) {
        QVERIFY2(m_controller->setCurrentRotor(rotor), qPrintable(QStringLiteral("%1: rotor %2").arg(key).arg(rotor)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 20000);
        const QStringList keys = sent();
        for (const QString &sentKey : keys) {
            const char *known[CBoxModels::MaxAntennas * 2 + CBoxModels::MaxRadios + CBoxModels::MaxTxFlags + 1] = {};
            const int n = CBoxModels::keysOf(boxRow, known);
            QVERIFY2(keyList(known, n).contains(sentKey), qPrintable(key + ": " + sentKey));
        }
        QCOMPARE(box.sim->selectedRotor(), rotor);

        const double from = box.sim->heading(rotor);
        m_controller->turnTo(180);
        QCOMPARE(sent(), QStringList{"M180"});
        QCOMPARE(box.sim->isTurning(rotor), from != 180.0);
        m_controller->stopRotation();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isBusy(), 20000);
        QCOMPARE(sent(), QStringList{"S"});
        QVERIFY(!box.sim->isTurning(rotor));
        for (const bool clockwise : {true, false}) {
            if (clockwise)
                m_controller->turnCW();
            else
                m_controller->turnCCW();
            QCOMPARE(sent(), QStringList{clockwise ? "R" : "L"});
            QVERIFY(box.sim->isTurning(rotor));
            QVERIFY(box.control(QStringLiteral("heading %1 %2").arg(rotor).arg(from)));
        }
    }
}

QTEST_MAIN(TestBoxModels)
#include "tst_boxmodels.moc"
