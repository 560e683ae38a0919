// The whole window of every device model, in every interface mode, polling its simulated box:
// once settled it repaints only what the box's changes explain. A box that stays as it is gets no
// repaint and no style change at all (none of the rotors turns, so nothing animates); a box that
// changes gets at most a couple of repaints per widget and change, never a stream (a caption fit
// and a style sheet chasing each other cost a whole core, and a pass that redraws the heading
// widgets and the map costs every pass a frame).

#include <QtTest>

#include <QHash>
#include <QPointer>

#include "config/csettingsrecord.h"
#include "device/models/cdevicemodelregistry.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "support/mainwindowtesting.h"
#include "support/testshard.h"
#include "support/wirecommands.h"
#include "tools/boxsim/boxsimprocess.h"

using namespace mainwindowtesting;

namespace {

class ModelWindow : public CMainWindow
{
public:
    explicit ModelWindow(const CDeviceModel &model)
        : CMainWindow([&model](const CSettingsRecord &config) { return model.build(config); }, nullptr)
    {}
};

// Counts the paint and style-change events of one window's widgets.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }

    void reset()
    {
        m_paints.clear();
        m_styleChanges = 0;
    }
    int paints() const
    {
        int total = 0;
        for (int n : m_paints)
            total += n;
        return total;
    }
    int mostPaintsOfOneWidget() const
    {
        int most = 0;
        for (int n : m_paints)
            most = qMax(most, n);
        return most;
    }
    int styleChanges() const { return m_styleChanges; }
    QString report() const
    {
        QStringList lines;
        for (auto it = m_paints.cbegin(); it != m_paints.cend(); ++it)
            lines << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        lines.sort();
        return lines.join(QStringLiteral("; ")) + QStringLiteral("; style changes: %1").arg(m_styleChanges);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint && event->type() != QEvent::StyleChange)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !m_window || (widget != m_window && !m_window->isAncestorOf(widget)))
            return false;
        if (event->type() == QEvent::StyleChange) {
            ++m_styleChanges;
        } else {
            const QString name = widget->objectName().isEmpty() ? QString() : QLatin1Char('#') + widget->objectName();
            ++m_paints[QString::fromLatin1(widget->metaObject()->className()) + name +
                       QStringLiteral("@%1").arg(quintptr(widget), 0, 16)];
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QHash<QString, int> m_paints;
    int m_styleChanges = 0;
};

int passesIn(const QByteArray &received)
{
    return commandsIn(received).count(QStringLiteral("K0"));
}

} // namespace

class TestItIdleRepaints : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unchangedBoxRepaintsNothing_data();
    void unchangedBoxRepaintsNothing();
    void changedBoxRepaintsAFewTimes_data();
    void changedBoxRepaintsAFewTimes();

private:
    // One table per test function (0 or 1): a shard holds one model's rows of one function.
    void addRows(int function);
    bool startWindow(const CDeviceModel &model, const QString &mode);
    void settle(const CDeviceModel &model);

    BoxSimProcess *m_sim = nullptr;
    CMainWindow *m_window = nullptr;
};

void TestItIdleRepaints::init()
{
    removeApplicationFiles();
    QVERIFY(!g_device);
}

void TestItIdleRepaints::cleanup()
{
    destroyWindow(m_window);
    delete m_sim;
    m_sim = nullptr;
    removeApplicationFiles();
}

void TestItIdleRepaints::addRows(int function)
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mode");
    int index = 0;
    bool any = false;
    for (const CDeviceModel &model : CDeviceModelRegistry::models()) {
        if (!inThisTestShard(2 * index++ + function))
            continue;
        any = true;
        for (const char *mode : {"extended", "mini", "supermini"}) {
            const QByteArray row = model.key.toLatin1() + ' ' + mode;
            QTest::newRow(row.constData()) << model.key << QString::fromLatin1(mode);
        }
    }
    if (!any)
        QSKIP("this function's rows are in the other shards");
}

bool TestItIdleRepaints::startWindow(const CDeviceModel &model, const QString &mode)
{
    m_sim = new BoxSimProcess(model.simulatorArguments);
    if (!m_sim->start()) {
        qWarning("simulator: %s", qPrintable(m_sim->errorString()));
        return false;
    }
    CSettingsRecord record;
    record.comPortName = m_sim->portName();
    record.relayBoxId = model.relayBoxId;
    record.interfaceMode = mode;
    record.label = QStringLiteral("Idle");
    record.save();

    m_window = new ModelWindow(model);
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window);
}

// Link up, a few passes done, and the first paints of the new window behind us.
void TestItIdleRepaints::settle(const CDeviceModel &model)
{
    QTRY_VERIFY_WITH_TIMEOUT(g_device->isLinkOk(), 60000);
    m_sim->clearReceived();
    const int passes = 3;
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedChunks().size() >= passes, 60000);
    QTest::qWait(qMax(500, model.answers.monitoringInterval));
}

void TestItIdleRepaints::unchangedBoxRepaintsNothing_data()
{
    addRows(0);
}

void TestItIdleRepaints::unchangedBoxRepaintsNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, mode);
    const CDeviceModel *model = CDeviceModelRegistry::find(key);
    QVERIFY(model);
    QVERIFY(startWindow(*model, mode));
    settle(*model);

    EventCounter counter(m_window);
    m_sim->clearReceived();
    // Nothing may repaint: a bounded look over whole passes (the slowest models poll every 1.5 s).
    QTest::qWait(2000);
    // The window kept polling all the while: the quiet is not a stalled link.
    QVERIFY(g_device->isLinkOk());
    const int passes = passesIn(m_sim->received());
    QVERIFY(passes >= 1);
    const QString report = counter.report() + QStringLiteral("; passes: %1").arg(passes);
    QVERIFY2(counter.paints() == 0, qPrintable(report));
    QVERIFY2(counter.styleChanges() == 0, qPrintable(report));
}

void TestItIdleRepaints::changedBoxRepaintsAFewTimes_data()
{
    addRows(1);
}

void TestItIdleRepaints::changedBoxRepaintsAFewTimes()
{
    QFETCH(QString, key);
    QFETCH(QString, mode);
    const CDeviceModel *model = CDeviceModelRegistry::find(key);
    QVERIFY(model);
    QVERIFY(startWindow(*model, mode));
    settle(*model);

    // Two changes of the lit antenna, each seen by at least one pass.
    const QString before = m_sim->state().value(QStringLiteral("antenna"));
    // A box with one antenna switches it off and on again.
    const bool single = model->answers.antennaCount == 1;
    const QString other = single ? (before == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"))
                          : before == QLatin1String("2") ? QStringLiteral("3")
                                                         : QStringLiteral("2");
    const int pass = qMax(100, model->answers.monitoringInterval);
    EventCounter counter(m_window);
    m_sim->clearReceived();
    const int changes = 2;
    QVERIFY(m_sim->sendControl(QStringLiteral("set antenna ") + other));
    QTest::qWait(pass * 2 + 200);
    QVERIFY(m_sim->sendControl(QStringLiteral("set antenna ") + before));
    QTest::qWait(pass * 2 + 200);
    QVERIFY(g_device->isLinkOk());
    const int passes = passesIn(m_sim->received());
    QVERIFY(passes >= 1);
    // Every widget a change reaches repaints at most twice for it.
    const QString report = counter.report() + QStringLiteral("; passes: %1").arg(passes);
    QVERIFY2(counter.mostPaintsOfOneWidget() <= 2 * changes, qPrintable(report));
}

QTEST_MAIN(TestItIdleRepaints)
#include "tst_it_idlerepaints.moc"
