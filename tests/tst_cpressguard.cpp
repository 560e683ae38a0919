#include "device/cpressguard.h"

#include <QtTest>

namespace {
const QString LinkFine;
const QString Lock = QStringLiteral("Transmitting: antenna, radio and split are locked");

// Brings a guard to what the box did since the port opened: "none" (no answer yet), "answers",
// "lost" (answered, then failed passes up to the loss rule).
void bringTo(CPressGuard &guard, const QString &box)
{
    if (box == QLatin1String("none"))
        return;
    guard.noteAnswer();
    if (box == QLatin1String("lost")) {
        for (int i = 0; i < CPressGuard::LostAfterFailedPasses; ++i)
            guard.noteFailedPass();
    }
}

CDeviceStatus statusWith(int antenna, int radio, bool split)
{
    CDeviceStatus status;
    status.valid = true;
    if (antenna >= 0)
        status.antennaSelected[antenna] = true;
    if (radio >= 0)
        status.radioSelected[radio] = true;
    status.split = split;
    return status;
}
} // namespace

Q_DECLARE_METATYPE(CPressGuard::Press)

class TestCPressGuard : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("linkOpen");
        QTest::addColumn<QString>("port");
        // "none": no gate set; otherwise what the gate answers.
        QTest::addColumn<QString>("gate");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("gateAsked");
        QTest::addColumn<bool>("waits");

        const QString none = QStringLiteral("none");
        const QString noBox = QStringLiteral("Not sent: no box connected");
        const QString tty = QStringLiteral("/dev/ttyUSB0");
        const QString ttyLink = QStringLiteral("Not sent: no link to /dev/ttyUSB0");
        QTest::newRow("never opened") << "none" << false << QString() << none << noBox << 0 << false;
        QTest::newRow("closed after answers") << "answers" << false << QString() << none << noBox << 0 << false;
        QTest::newRow("open, box lost") << "lost" << true << tty << none << ttyLink << 0 << false;
        QTest::newRow("answered, device gone") << "answers" << false << tty << none << ttyLink << 0 << false;
        QTest::newRow("network port") << "lost" << true << QStringLiteral("box.local:4001") << none
                                      << QStringLiteral("Not sent: no link to box.local:4001") << 0 << false;
        QTest::newRow("up, no gate") << "answers" << true << tty << none << LinkFine << 0 << false;
        QTest::newRow("up, gate lets it go") << "answers" << true << tty << QString() << LinkFine << 1 << false;
        QTest::newRow("up, gate locks") << "answers" << true << tty << Lock << Lock << 1 << false;
        // The first reply is on its way: the press waits for it, unless the gate refuses it now.
        QTest::newRow("open, no reply yet") << "none" << true << tty << none << LinkFine << 0 << true;
        QTest::newRow("open, no reply yet, locked") << "none" << true << tty << Lock << Lock << 1 << true;
        // The link comes first: its reason, and the gate is not asked.
        QTest::newRow("lost and locked") << "lost" << true << tty << Lock << ttyLink << 0 << false;
        QTest::newRow("closed and locked") << "answers" << false << QString() << Lock << noBox << 0 << false;
    }

    void refusal()
    {
        QFETCH(QString, box);
        QFETCH(bool, linkOpen);
        QFETCH(QString, port);
        QFETCH(QString, gate);
        QFETCH(QString, refusal);
        QFETCH(int, gateAsked);
        QFETCH(bool, waits);

        CPressGuard guard;
        bringTo(guard, box);
        int asked = 0;
        if (gate != QLatin1String("none")) {
            guard.setGate([&asked, gate]() {
                ++asked;
                return gate;
            });
        }
        QCOMPARE(guard.refusal(linkOpen, port), refusal);
        QCOMPARE(asked, gateAsked);
        QCOMPARE(guard.waitsForFirstAnswer(linkOpen), waits);
    }

    // The gate given last is the one asked; none lets every press of a live link go again.
    void gateReplacedAndRemoved()
    {
        CPressGuard guard;
        guard.noteAnswer();
        guard.setGate([]() { return QStringLiteral("first"); });
        guard.setGate([]() { return Lock; });
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyUSB0")), Lock);
        guard.setGate(nullptr);
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyUSB0")), LinkFine);
        // The box is lost: refused again, whatever the gate.
        bringTo(guard, QStringLiteral("lost"));
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyUSB0")),
                 QStringLiteral("Not sent: no link to /dev/ttyUSB0"));
    }

    // The passes since the port opened, "a" answered and "f" failed: whether the box counts as
    // answering, as lost, and whether a press waits.
    void lossRule_data()
    {
        QTest::addColumn<QString>("passes");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("waits");
        QTest::newRow("nothing yet") << "" << false << false << true;
        QTest::newRow("answered") << "a" << true << false << false;
        QTest::newRow("one bad reply") << "af" << true << false << false;
        QTest::newRow("two bad replies") << "aff" << true << false << false;
        QTest::newRow("three in a row") << "afff" << false << true << false;
        QTest::newRow("broken runs") << "affaffaff" << true << false << false;
        QTest::newRow("back after a loss") << "afffffa" << true << false << false;
        QTest::newRow("never answered, failing") << "ff" << false << false << true;
        QTest::newRow("never answered, lost") << "fff" << false << true << false;
    }

    void lossRule()
    {
        QFETCH(QString, passes);
        QFETCH(bool, answers);
        QFETCH(bool, lost);
        QFETCH(bool, waits);
        CPressGuard guard;
        int losses = 0;
        for (const QChar pass : passes) {
            if (pass == QLatin1Char('a'))
                guard.noteAnswer();
            else
                losses += guard.noteFailedPass() ? 1 : 0;
        }
        QCOMPARE(guard.boxAnswers(), answers);
        QCOMPARE(guard.isLost(), lost);
        QCOMPARE(guard.waitsForFirstAnswer(true), waits);
        // The loss is told once, by the pass that makes it.
        QCOMPARE(losses, passes.count(QStringLiteral("fff")) > 0 ? 1 : 0);
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyS0")).isEmpty(), !lost);

        // Closed: nothing is known, and the next open waits for the box again.
        guard.noteLinkDown();
        QVERIFY(!guard.boxAnswers());
        QVERIFY(guard.waitsForFirstAnswer(true));
    }

    // One press of antenna or radio `number` and the statuses of the passes after it (the antenna
    // and the radio they select, 0 for none, and the split; 'x' for a failed pass): the pass that
    // ends the ask, and whether it ended confirmed.
    void asks_data()
    {
        QTest::addColumn<CPressGuard::Press>("press");
        QTest::addColumn<int>("number");
        // What the press asks the antenna to be: on, or off (a lit antenna of a box whose antennas toggle).
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("passes");
        QTest::addColumn<int>("endsAtPass");
        QTest::addColumn<bool>("confirmed");

        const auto antenna = CPressGuard::Press::Antenna;
        const auto radio = CPressGuard::Press::Radio;
        const auto split = CPressGuard::Press::Split;
        QTest::newRow("antenna obeyed") << antenna << 3 << true << QStringList{"3,0,0"} << 0 << true;
        QTest::newRow("antenna obeyed a pass late")
            << antenna << 3 << true << QStringList{"1,0,0", "3,0,0"} << 1 << true;
        QTest::newRow("antenna ignored") << antenna << 3 << true << QStringList{"1,0,0", "1,0,0", "1,0,0"} << 1
                                         << false;
        QTest::newRow("bad reply, then obeyed") << antenna << 3 << true << QStringList{"x", "3,0,0"} << 1 << true;
        QTest::newRow("silent box") << antenna << 3 << true << QStringList{"x", "x", "x"} << 1 << false;
        QTest::newRow("radio obeyed") << radio << 1 << true << QStringList{"1,1,0"} << 0 << true;
        QTest::newRow("radio ignored") << radio << 1 << true << QStringList{"1,0,0", "1,0,0"} << 1 << false;
        // The split press is not the main antenna's: the antenna the status selects says nothing.
        QTest::newRow("split obeyed") << split << 4 << true << QStringList{"1,0,1"} << 0 << true;
        QTest::newRow("lit antenna put out") << antenna << 1 << false << QStringList{"0,0,0"} << 0 << true;
        QTest::newRow("lit antenna left on") << antenna << 1 << false << QStringList{"1,0,0", "1,0,0"} << 1 << false;
        QTest::newRow("split ignored, antenna 4 lit")
            << split << 4 << true << QStringList{"4,0,0", "4,0,0"} << 1 << false;
    }

    void asks()
    {
        QFETCH(CPressGuard::Press, press);
        QFETCH(int, number);
        QFETCH(bool, on);
        QFETCH(QStringList, passes);
        const int index = number - 1;
        QFETCH(int, endsAtPass);
        QFETCH(bool, confirmed);

        CPressGuard guard;
        guard.noteAnswer();
        guard.noteAsked(press, index, on);
        QVERIFY(guard.isAsked(press, index));
        int endedAt = -1;
        bool endedConfirmed = false;
        for (int i = 0; i < passes.size() && endedAt < 0; ++i) {
            CDeviceStatus status;
            if (passes.at(i) != QLatin1String("x")) {
                const QStringList parts = passes.at(i).split(QLatin1Char(','));
                status = statusWith(parts.at(0).toInt() - 1, parts.at(1).toInt() - 1, parts.at(2) == "1");
            }
            const QList<CPressGuard::Ask> unconfirmed = guard.notePass(status);
            if (!guard.isAsked(press, index)) {
                endedAt = i;
                endedConfirmed = unconfirmed.isEmpty();
                if (!endedConfirmed) {
                    QCOMPARE(unconfirmed.size(), 1);
                    QCOMPARE(unconfirmed.first().press, press);
                    QCOMPARE(unconfirmed.first().index, index);
                }
            } else {
                QVERIFY(unconfirmed.isEmpty());
            }
        }
        QCOMPARE(endedAt, endsAtPass);
        QCOMPARE(endedConfirmed, confirmed);
    }

    // A second press of a kind replaces the first one's ask; the other kinds keep theirs. A lost
    // box or a closed port ends them all without an answer.
    void asksReplacedAndDropped()
    {
        CPressGuard guard;
        guard.noteAnswer();
        guard.noteAsked(CPressGuard::Press::Antenna, 2);
        guard.noteAsked(CPressGuard::Press::Radio, 0);
        guard.noteAsked(CPressGuard::Press::Antenna, 4);
        QVERIFY(!guard.isAsked(CPressGuard::Press::Antenna, 2));
        QVERIFY(guard.isAsked(CPressGuard::Press::Antenna, 4));
        QVERIFY(guard.isAsked(CPressGuard::Press::Radio, 0));

        for (int i = 0; i < CPressGuard::LostAfterFailedPasses - 1; ++i)
            guard.noteFailedPass();
        QCOMPARE(guard.asks().size(), 2);
        guard.noteFailedPass();
        QVERIFY(guard.asks().isEmpty());

        guard.noteAnswer();
        guard.noteAsked(CPressGuard::Press::Split, 1);
        guard.noteLinkDown();
        QVERIFY(guard.asks().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCPressGuard)
#include "tst_cpressguard.moc"
