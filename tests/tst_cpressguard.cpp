/*
 * Checks the decision whether a press may be sent to the box, where an empty text lets it go and
 * any other text is the reason for refusing. The link is judged first, from the box's answers, the
 * open state and the port name. Only with a live link is the optional gate asked, and its answer
 * becomes the result. One test covers the combinations and counts the gate calls, the other
 * changes the gate and the link on a single guard.
 */
#include "device/cpressguard.h"

#include <QtTest>

namespace {
// A default-made string compares equal to an empty one, so it stands for "not refused" in the
// tables.
const QString LinkFine;
const QString Lock = QStringLiteral("Transmitting: antenna, radio and split are locked");
} // namespace

class TestCPressGuard : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data()
    {
        QTest::addColumn<bool>("boxAnswers");
        QTest::addColumn<bool>("linkOpen");
        QTest::addColumn<QString>("port");
        // "none": no gate set; otherwise what the gate answers.
        QTest::addColumn<QString>("gate");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("gateAsked");

        // A separate word is needed because an empty string is itself a gate answer, the one that
        // lets the press go.
        const QString none = QStringLiteral("none");
        const QString noBox = QStringLiteral("Not sent: no box connected");
        const QString ttyLink = QStringLiteral("Not sent: no link to /dev/ttyUSB0");
        // With an empty port name the refusal speaks of no box; as soon as a port is named, the
        // text names it.
        QTest::newRow("never opened") << false << false << QString() << none << noBox << 0;
        QTest::newRow("closed after answers") << true << false << QString() << none << noBox << 0;
        QTest::newRow("open, box silent") << false << true << QStringLiteral("/dev/ttyUSB0") << none << ttyLink << 0;
        // Earlier answers are not enough: the link counts as live only when the box answers and
        // the device is open.
        QTest::newRow("answered, device gone")
            << true << false << QStringLiteral("/dev/ttyUSB0") << none << ttyLink << 0;
        QTest::newRow("network port") << false << true << QStringLiteral("box.local:4001") << none
                                      << QStringLiteral("Not sent: no link to box.local:4001") << 0;
        QTest::newRow("up, no gate") << true << true << QStringLiteral("/dev/ttyUSB0") << none << LinkFine << 0;
        // The empty gate answer gives the same result as having no gate, but the count of 1 shows
        // that it was asked.
        QTest::newRow("up, gate lets it go")
            << true << true << QStringLiteral("/dev/ttyUSB0") << QString() << LinkFine << 1;
        QTest::newRow("up, gate locks") << true << true << QStringLiteral("/dev/ttyUSB0") << Lock << Lock << 1;
        // The link comes first: its reason, and the gate is not asked.
        QTest::newRow("silent and locked") << false << true << QStringLiteral("/dev/ttyUSB0") << Lock << ttyLink << 0;
        QTest::newRow("closed and locked") << true << false << QString() << Lock << noBox << 0;
    }

    void refusal()
    {
        QFETCH(bool, boxAnswers);
        QFETCH(bool, linkOpen);
        QFETCH(QString, port);
        QFETCH(QString, gate);
        QFETCH(QString, refusal);
        QFETCH(int, gateAsked);

        CPressGuard guard;
        guard.setBoxAnswers(boxAnswers);
        // The gate adds to this local by reference, so it has to live as long as the gate can be
        // called.
        int asked = 0;
        if (gate != QLatin1String("none")) {
            guard.setGate([&asked, gate]() {
                ++asked;
                return gate;
            });
        }
        // Has to run before the count is compared, since this call is what may ask the gate.
        QCOMPARE(guard.refusal(linkOpen, port), refusal);
        QCOMPARE(asked, gateAsked);
    }

    // The gate given last is the one asked; none lets every press of a live link go again.
    void gateReplacedAndRemoved()
    {
        CPressGuard guard;
        guard.setBoxAnswers(true);
        guard.setGate([]() { return QStringLiteral("first"); });
        guard.setGate([]() { return Lock; });
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyUSB0")), Lock);
        // A null function removes the gate, so the call that was just refused now passes.
        guard.setGate(nullptr);
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyUSB0")), LinkFine);
        // The box stops answering: refused again, whatever the gate.
        guard.setBoxAnswers(false);
        QCOMPARE(guard.refusal(true, QStringLiteral("/dev/ttyUSB0")),
                 QStringLiteral("Not sent: no link to /dev/ttyUSB0"));
    }
};

QTEST_GUILESS_MAIN(TestCPressGuard)
#include "tst_cpressguard.moc"
