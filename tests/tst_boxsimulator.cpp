// The simulated box's protocol state machine, driven without a pty and with a hand-stepped clock.

#include "device/protocol/cboxlink.h"
#include "tools/boxsim/boxsimoptions.h"
#include "tools/boxsim/boxsimulator.h"

#include <QtTest>

#include <algorithm>

namespace {

const int64_t Ms = 1000; // the state machine counts microseconds
// The first product, 3,600,000, still fits an int; the last factor is 64-bit, so the result of
// 3,600,000,000 microseconds, one hour, does not overflow. Tests use it as a time by which any
// reply they queued must have fallen due.
const int64_t Later = 3600 * 1000 * Ms;

// The length goes in explicitly because status bytes may be NUL. Built from a bare C string,
// "ST=", 0x41, 0x00, CR, LF would end after four bytes instead of seven.
QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

// The opposite way to bytes(), again by length, so a NUL inside a command reaches the simulator.
std::string str(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// Looks up the row for a model name in the test data; the older names "switch" and "rotor" work
// here too. The row is returned by reference, not copied.
const BoxSimulator::Row &modelOf(const QString &name)
{
    const BoxSimulator::Row *row = BoxSimulator::parseModel(name.toStdString());
    // An unknown name is an error in the test table, not in the simulator. qFatal ends the
    // program, so the dereference below is not reached with a null pointer.
    if (!row)
        qFatal("bad model in test data: %s", qPrintable(name));
    return *row;
}

// Applies control lines; a line the simulator refuses fails the calling test.
bool configure(BoxSimulator &sim, const QStringList &controls)
{
    for (const QString &line : controls) {
        // Control lines given here are stamped with time 0, even if the test has already stepped
        // the simulator further. Tests that care when a line arrives, such as the unplug test,
        // call control() themselves with a time.
        const std::string answer = sim.control(line.toStdString(), 0);
        // Only the first two characters are compared because some answers carry more: "fault
        // delay" is answered with "ok delay:200".
        if (answer.compare(0, 2, "ok") != 0) {
            qWarning("control '%s' refused: %s", qPrintable(line), answer.c_str());
            return false;
        }
    }
    return true;
}

// Turns the one-line state report into a map, so tests can look at single keys and don't depend on
// the order in which the report lists them.
QMap<QString, QString> stateOf(BoxSimulator &sim)
{
    QMap<QString, QString> map;
    const QString line = QString::fromStdString(sim.stateLine());
    for (const QString &pair : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // The split is at the first '=': "splitantenna=4" has it at index 12, giving the key
        // "splitantenna" and the value "4". A key that occurred twice would keep its last value.
        map.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return map;
}

// Every "key=value" in `expected` must hold in the state.
void compareState(BoxSimulator &sim, const QString &expected)
{
    // One snapshot serves all the pairs. An empty expected string checks nothing, which is how
    // table rows say that the state doesn't matter. A failing check returns from this helper only:
    // Qt Test records the failure, but the calling test runs on.
    const QMap<QString, QString> state = stateOf(sim);
    for (const QString &pair : expected.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        // A missing key would otherwise read as an empty value, so a misspelt key could look like
        // a wrong value. Here the failure names the key.
        QVERIFY2(state.contains(key), qPrintable(key));
        QCOMPARE(state.value(key), pair.mid(eq + 1));
    }
}

} // namespace

// Checks the simulated box from the outside: bytes go in with receive() at a given time, replies
// come out with takeOutput() at a given time, and stateLine() tells what the box believes about
// itself. Control lines set up a state or a fault before the traffic. Most behaviour is held in
// tables, where a row gives the model, the set-up, the input and the exact bytes expected back.
// Tests on timing instead ask nextEventUs() and step to just before and exactly onto the due time.
// Further tests hold the model table, the command line, the help text and the manual page to each
// other.
class TestBoxSimulator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name: it runs the one ending in _data first and then the test of
    // the same name once for each row. A test without such a partner runs once. A new test has to
    // be declared here, or it is not run.
    void commands_data();
    void commands();
    void splitInput_data();
    void splitInput();
    void overlongLineIsRefusedOnce();
    void replyFaults_data();
    void replyFaults();
    void garbageIsNoProtocolReply();
    void faultCountRevertsToNone();
    void delayedReplyIsHeldUntilDue_data();
    void delayedReplyIsHeldUntilDue();
    void pacedReplyComesOneByteAtATime();
    void babbleHasNoLineEnds();
    void hangupWaitsForTrafficThenFallsDue();
    void hangupStopsEverything();
    void unplugKeepsTheBoxAndComesBack();
    void resetLinkForgetsTheOldConnection();
    void rotorTurnsToTarget();
    void rotorTurnsUntilEndStopOrStop();
    void rotatingBitFollowsSelectedRotor();
    void controlLinesRejected_data();
    void controlLinesRejected();
    void faultNames_data();
    void faultNames();
    void everyModelRowAnswersItsKeys();
    void optionsApply_data();
    void optionsApply();
    void optionsRejected_data();
    void optionsRejected();
    void helpListsModelsOptionsFaultsAndTheLine();
    void manualPageListsTheModels();
};

// A row lists model, control lines, input, exact output and expected state, in the order of the
// columns. Two-byte status replies are mostly written with an explicit length of 7 (three for
// "ST=", two status bytes, CR and LF), since a NUL status byte would cut the literal short.
void TestBoxSimulator::commands_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("state");

    const QStringList none;
    // Switch: byte1 bits 0-5 antennas, 6 radio 1, 7 radio 2; byte2 bit 0 radio 3, 1 split, 2 send.
    QTest::newRow("sw408k default status")
        << "sw408k" << none << QByteArray("K0\r\n") << QByteArray("ST=\x41\x00\r\n", 7) << "antenna=1 radio=1";
    // Byte1 is 0x04 for antenna 3 plus 0x40 for radio 1. K3 itself gives no reply but is counted,
    // hence commands=2.
    QTest::newRow("sw408k antenna 3") << "sw408k" << none << QByteArray("K3\r\nK0\r\n")
                                      << QByteArray("ST=\x44\x00\r\n", 7) << "antenna=3 commands=2";
    // The control line can switch on two antennas at once, but a key on this box replaces the
    // whole selection: 0x20 for antenna 6 plus 0x40 for radio 1, with nothing left of antennas 1
    // and 2.
    QTest::newRow("sw408k antenna 6 is exclusive")
        << "sw408k" << QStringList{"set antenna 1,2"} << QByteArray("K6\r\nK0\r\n") << QByteArray("ST=\x60\x00\r\n", 7)
        << "antenna=6";
    QTest::newRow("sw408k radio 2") << "sw408k" << none << QByteArray("K8\r\nK0\r\n")
                                    << QByteArray("ST=\x81\x00\r\n", 7) << "radio=2";
    // Radio 3 has no bit in byte1, so that byte falls to 0x01, the antenna alone, and bit 0 of
    // byte2 is set.
    QTest::newRow("sw408k radio 3 sits in byte2")
        << "sw408k" << none << QByteArray("K9\r\nK0\r\n") << QByteArray("ST=\x01\x01\r\n", 7) << "radio=3";
    // Byte2 is 0x01 for radio 3 plus 0x04 for send.
    QTest::newRow("sw408k radio 3 with send") << "sw408k" << QStringList{"set send 1"} << QByteArray("K9\r\nK0\r\n")
                                              << QByteArray("ST=\x01\x05\r\n", 7) << "radio=3 send=1";
    QTest::newRow("sw408k no radio") << "sw408k" << QStringList{"set radio 0", "set antenna 0"} << QByteArray("K0\r\n")
                                     << QByteArray("ST=\x00\x00\r\n", 7) << "radio=0 antenna=0";
    // The reply has just the split bit, 0x02. Which antenna the split uses is not in the status,
    // so the row has to read it from the state.
    QTest::newRow("sw408k split on antenna 2") << "sw408k" << none << QByteArray("KB\r\nK0\r\n")
                                               << QByteArray("ST=\x41\x02\r\n", 7) << "split=1 splitantenna=2";
    QTest::newRow("sw408k split pressed twice is off")
        << "sw408k" << none << QByteArray("KF\r\nKF\r\nK0\r\n") << QByteArray("ST=\x41\x00\r\n", 7) << "split=0";
    // Pressing the same split key again switches the split off, as the row above shows, but a
    // different split key moves it. Neither press is answered.
    QTest::newRow("sw408k split moves to antenna 4")
        << "sw408k" << none << QByteArray("KA\r\nKD\r\n") << QByteArray() << "split=1 splitantenna=4";
    // The order of the two control lines matters: the split takes antenna 5 because that was
    // already selected when the split was switched on.
    QTest::newRow("sw408k set split takes the antenna in use")
        << "sw408k" << QStringList{"set antenna 5", "set split 1"} << QByteArray() << QByteArray() << "splitantenna=5";
    // A box that hears its keys and does nothing: the status keeps saying what it was.
    QTest::newRow("sw408k ignoring its keys")
        << "sw408k" << QStringList{"fault ignore"} << QByteArray("K3\r\nK8\r\nKB\r\nK0\r\n")
        << QByteArray("ST=\x41\x00\r\n", 7) << "antenna=1 radio=1 split=0 commands=4 fault=ignore";
    // K3 uses up the count of one, and the fault falls back to none. K4 then works as usual: 0x08
    // for antenna 4 plus 0x40 for radio 1.
    QTest::newRow("sw408k ignoring the next key only")
        << "sw408k" << QStringList{"fault ignore 1"} << QByteArray("K3\r\nK4\r\nK0\r\n")
        << QByteArray("ST=\x48\x00\r\n", 7) << "antenna=4 fault=none";
    // The fault covers keys the box knows. A key it doesn't know is refused as before.
    QTest::newRow("sw408k ignoring, unknown key still refused")
        << "sw408k" << QStringList{"fault ignore"} << QByteArray("KZ\r\n") << QByteArray("?>\r\n") << "";
    QTest::newRow("generic ignoring its rotor key")
        << "generic" << QStringList{"fault ignore"} << QByteArray("K9\r\nK5\r\nK0\r\n")
        << QByteArray("ST=\x11\x40\r\n", 7) << "rotor=0 tx=0";
    // The override replaces the reported bytes whatever the antenna and radio are. The state
    // prints them as two hex digits each, without the 0x prefix.
    QTest::newRow("sw408k status override") << "sw408k" << QStringList{"set status 0x05 0x48"} << QByteArray("K0\r\n")
                                            << QByteArray("ST=\x05\x48\r\n", 7) << "status=05,48";
    // Without a 0x prefix the numbers are decimal, so 10 is a line feed. It goes out unescaped as
    // byte1, and a reader that splits at the first LF would cut this reply in two.
    QTest::newRow("sw408k override may hold LF")
        << "sw408k" << QStringList{"set status 10 0"} << QByteArray("K0\r\n") << QByteArray("ST=\n\x00\r\n", 7) << "";
    QTest::newRow("sw408k has no rotor") << "sw408k" << none << QByteArray("C\r\nKG\r\n") << QByteArray("?>\r\n?>\r\n")
                                         << "";
    QTest::newRow("sw408k lower case is unknown")
        << "sw408k" << none << QByteArray("k3\r\n") << QByteArray("?>\r\n") << "antenna=1";
    // "K10" must not be taken as K1 with something after it, and a bare "K" is no key either.
    // Refused lines count as commands too, hence 3.
    QTest::newRow("sw408k unknown K letter")
        << "sw408k" << none << QByteArray("KZ\r\nK\r\nK10\r\n") << QByteArray("?>\r\n?>\r\n?>\r\n") << "commands=3";
    // Of these lines only one holds a command. CRs and blanks around K0 are dropped, and lines
    // with nothing else in them are neither answered nor counted.
    QTest::newRow("CR is white space, empty lines ignored")
        << "sw408k" << none << QByteArray("\r\n\n  K0 \r\r\n\r\n") << QByteArray("ST=\x41\x00\r\n", 7) << "commands=1";
    QTest::newRow("turn command with double line end")
        << "sw408k" << none << QByteArray("M045\r\r\n\r\n") << QByteArray("?>\r\n") << "commands=1";
    // The LF ends a command, not the CR, so "K0\r" stays in the input buffer without being
    // counted.
    QTest::newRow("no line end, no command") << "sw408k" << none << QByteArray("K0\r") << QByteArray() << "commands=0";
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // "\x000" would be one character. The length of 5 counts K, NUL, 0, CR and LF.
    QTest::newRow("NUL inside a command") << "sw408k" << none
                                          << QByteArray("K\x00"
                                                        "0\r\n",
                                                        5)
                                          << QByteArray("?>\r\n") << "";

    // Generic box: byte1 bits 0-3 antennas, 4-7 relay; byte2 bits 0-3 TX, 4 send, 5 rotor 1,
    // 6 rotor 0, 7 turning.
    QTest::newRow("generic default status")
        << "generic" << none << QByteArray("K0\r\n") << QByteArray("ST=\x11\x40\r\n", 7) << "rotor=0 relay=1";
    // On this box antenna keys toggle one by one. Antenna 1 starts on and K1 switches it off, then
    // K2 and K4 add 0x02 and 0x08. With relay 1 in the upper half (0x10) that makes 0x1a.
    QTest::newRow("generic antennas toggle") << "generic" << none << QByteArray("K1\r\nK2\r\nK4\r\nK0\r\n")
                                             << QByteArray("ST=\x1a\x40\r\n", 7) << "antenna=2,4";
    // K8 pressed twice cancels itself out. K5 and K6 leave TX 1 and 2, 0x03, beside 0x40 for rotor
    // 0.
    QTest::newRow("generic TX toggles") << "generic" << none << QByteArray("K5\r\nK8\r\nK8\r\nK6\r\nK0\r\n")
                                        << QByteArray("ST=\x11\x43\r\n", 7) << "tx=1,2";
    QTest::newRow("generic K9 selects rotor 1")
        << "generic" << none << QByteArray("K9\r\nK0\r\n") << QByteArray("ST=\x11\x20\r\n", 7) << "rotor=1";
    QTest::newRow("generic K9 twice back to rotor 0")
        << "generic" << none << QByteArray("K9\r\nK9\r\nK0\r\n") << QByteArray("ST=\x11\x40\r\n", 7) << "rotor=0";
    // The relay number fills bits 4 to 7 as it stands: 15 shifted up by four is 0xf0, and with no
    // antenna on the lower half is 0.
    QTest::newRow("generic relay 15 no antenna") << "generic" << QStringList{"set relay 15", "set antenna 0"}
                                                 << QByteArray("K0\r\n") << QByteArray("ST=\xf0\x40\r\n", 7) << "";
    // Byte2 is 0x40 for rotor 0, 0x10 for send and 0x04 for TX 3, together 0x54.
    QTest::newRow("generic send") << "generic" << QStringList{"set send 1", "set tx 3"} << QByteArray("K0\r\n")
                                  << QByteArray("ST=\x11\x54\r\n", 7) << "";
    // With no rotor selected both rotor bits are clear, and the heading request is refused because
    // there is no rotor to speak for. The length is 7 for the status plus 4 for the refusal.
    QTest::newRow("generic no rotor selected")
        << "generic" << QStringList{"set rotor none"} << QByteArray("K0\r\nC\r\n")
        << QByteArray("ST=\x11\x00\r\n?>\r\n", 11) << "rotor=none";
    // The fraction is cut off, not rounded: 123.9 is reported as 123.
    QTest::newRow("generic heading") << "generic" << QStringList{"heading 0 123.9"} << QByteArray("C\r\n")
                                     << QByteArray("AZ=123\r\n") << "heading0=123";
    QTest::newRow("generic heading of rotor 1 padded") << "generic" << QStringList{"heading 1 7", "set rotor 1"}
                                                       << QByteArray("C\r\n") << QByteArray("AZ=007\r\n") << "";
    // The KG reply is "T=", the two status bytes and three heading digits with nothing between
    // them. The literal is split so that the digits 359 are not read as part of the hex escape.
    QTest::newRow("generic status and heading") << "generic" << QStringList{"heading 0 359"} << QByteArray("KG\r\n")
                                                << QByteArray("T=\x11\x40"
                                                              "359\r\n")
                                                << "";
    // A turn command needs exactly three digits and a heading below 360, so "M360" is refused
    // although its form is right. The state shows that no refused line started the rotor.
    QTest::newRow("generic turn needs three digits") << "generic" << none << QByteArray("M45\r\nM4500\r\nM360\r\n")
                                                     << QByteArray("?>\r\n?>\r\n?>\r\n") << "rotating0=0";
    QTest::newRow("generic has no split or radios")
        << "generic" << none << QByteArray("KA\r\n") << QByteArray("?>\r\n") << "";

    // Single status byte: bits 0-5 antennas, bit 6 spare, bit 7 send.
    QTest::newRow("sw405p default") << "sw405p" << none << QByteArray("K0\r\n") << QByteArray("ST=\x01\r\n")
                                    << "model=sw405p";
    // The single byte holds 0x80 for send and 0x20 for antenna 6. Neither value is NUL, so no
    // explicit length is needed here.
    QTest::newRow("sw405p antenna 6 and send") << "sw405p" << QStringList{"set send 1"} << QByteArray("K6\r\nK0\r\n")
                                               << QByteArray("ST=\xa0\r\n") << "antenna=6";
    QTest::newRow("sw405p has no radio keys")
        << "sw405p" << none << QByteArray("K8\r\nK0\r\n") << QByteArray("?>\r\nST=\x01\r\n") << "radio=0";
    // One rotor, always selected, and no rotor key.
    QTest::newRow("kt200x has no rotor key") << "kt200x" << QStringList{"heading 0 237"} << QByteArray("K9\r\nC\r\n")
                                             << QByteArray("?>\r\nAZ=237\r\n") << "rotor=0";
    // The older names start the same boxes.
    QTest::newRow("switch is sw408k") << "switch" << none << QByteArray("K8\r\n") << QByteArray()
                                      << "model=sw408k radio=2";
    QTest::newRow("rotor is generic") << "rotor" << none << QByteArray("K9\r\n") << QByteArray()
                                      << "model=generic rotor=1";

    // Switch with two rotors: the selected antenna selects the rotor (antennas 1-2 rotor 0, 3-4
    // rotor 1), reported in byte2 bits 5 and 6 beside the switch's own bits.
    QTest::newRow("rt517m antenna 1 is on rotor 0")
        << "rt517m" << none << QByteArray("K0\r\n") << QByteArray("ST=\x41\x40\r\n", 7) << "rotor=0";
    // K4 moves the rotor selection as well. Byte1 is 0x08 plus 0x40, byte2 has bit 5 for rotor 1,
    // and the C that follows reads the heading of rotor 1.
    QTest::newRow("rt517m antenna 4 is on rotor 1")
        << "rt517m" << QStringList{"heading 1 77"} << QByteArray("K4\r\nK0\r\nC\r\n")
        << QByteArray("ST=\x48\x20\r\nAZ=077\r\n", 15) << "rotor=1";
    // Antenna 5 belongs to no rotor, so both rotor bits stay clear and C is refused. K9 means
    // radio 3 on this model, not the rotor key: byte2 is 0x01 for radio 3 plus 0x04 for send.
    QTest::newRow("rt517m antenna 5 has no rotor")
        << "rt517m" << QStringList{"set send 1"} << QByteArray("K5\r\nK9\r\nK0\r\nC\r\n")
        << QByteArray("ST=\x10\x05\r\n?>\r\n", 11) << "rotor=none radio=3";
    // The status is asked for in the instant the turn begins, so byte2 shows turning (0x80) and
    // rotor 1 (0x20). The state is read after commands() has moved the clock on by an hour, when
    // the rotor has arrived at 90.
    QTest::newRow("rt517m turns the rotor of its antenna")
        << "rt517m" << none << QByteArray("K3\r\nM090\r\nK0\r\n") << QByteArray("ST=\x44\xa0\r\n", 7)
        << "heading1=90 heading0=0";
}

// Set-up comes first, then the whole input in one piece, then the replies at the very same time:
// without pacing or a delay fault they are due at once.
void TestBoxSimulator::commands()
{
    QFETCH(QString, model);
    QFETCH(QStringList, controls);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QString, state);

    BoxSimulator sim(modelOf(model));
    QVERIFY(configure(sim, controls));
    sim.receive(str(input), 10 * Ms);
    QCOMPARE(bytes(sim.takeOutput(10 * Ms)), output);
    // Going an hour ahead shows that no further bytes were waiting. It also lets a turning rotor
    // finish, so the state compared below is the one after the turn.
    QCOMPARE(bytes(sim.takeOutput(Later)), QByteArray()); // nothing else queued
    compareState(sim, state);
}

// The same commands cut at awkward places. The second column is the index, from 0, of the piece
// that brings the LF of K0.
void TestBoxSimulator::splitInput_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("completingPiece"); // the reply appears after this piece

    QTest::newRow("byte by byte") << QList<QByteArray>{"K", "0", "\r", "\n"} << 3;
    QTest::newRow("CR and LF apart") << QList<QByteArray>{"K0\r", "\n"} << 1;
    QTest::newRow("line end first, then command") << QList<QByteArray>{"\r\n", "K0", "\r\n"} << 2;
    // The first piece completes K3, which has no reply, and leaves a "K" behind. That must be kept
    // until "0\r\n" arrives and joined with it.
    QTest::newRow("command and the next one's start") << QList<QByteArray>{"K3\r\nK", "0\r\n"} << 1;
}

void TestBoxSimulator::splitInput()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, completingPiece);

    BoxSimulator sim;
    QByteArray all;
    for (int i = 0; i < pieces.size(); ++i) {
        sim.receive(str(pieces.at(i)), i * Ms);
        const QByteArray out = bytes(sim.takeOutput(i * Ms));
        // A reply before its LF has arrived would mean that the command was acted on too early.
        if (i < completingPiece)
            QCOMPARE(out, QByteArray());
        all += out;
    }
    // Only the prefix and the length are compared, because the status byte differs between rows:
    // one of them has switched to antenna 3 by then.
    QCOMPARE(all.left(3), QByteArray("ST="));
    QCOMPARE(all.size(), 7);
    // Each command in the table starts with K and has no other K, so counting the letter in the
    // joined pieces gives the number of commands.
    QCOMPARE(sim.commandCount(), long(pieces.join().count("K")));
}

// 5000 characters without a line end must not produce anything by themselves. The LF then brings a
// single refusal for the whole lot, and the K0 after it is read from a clean start: 4 bytes of
// refusal and 7 of status.
void TestBoxSimulator::overlongLineIsRefusedOnce()
{
    BoxSimulator sim;
    sim.receive(std::string(5000, 'x'), 0);
    QCOMPARE(bytes(sim.takeOutput(0)), QByteArray());
    sim.receive("\r\nK0\r\n", 0);
    QCOMPARE(bytes(sim.takeOutput(0)), QByteArray("?>\r\nST=\x41\x00\r\n", 11));
}

// What each fault does to a reply. The fault column is the text that follows "fault " in a control
// line, with its argument after a colon.
void TestBoxSimulator::replyFaults_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    // C is a command this model would refuse, so the row shows that refusals are held back as well
    // as proper replies.
    QTest::newRow("silent") << "sw408k"
                            << "silent" << QByteArray("K0\r\nC\r\n") << QByteArray();
    QTest::newRow("error") << "sw408k"
                           << "error" << QByteArray("K0\r\n") << QByteArray("?>\r\n");
    QTest::newRow("error on heading") << "generic"
                                      << "error" << QByteArray("C\r\n") << QByteArray("?>\r\n");
    // The first status byte, 0x41 or 'A', is still sent; the second is missing. The line end
    // stays, so the reader gets a complete line that is too short.
    QTest::newRow("truncated status") << "sw408k"
                                      << "truncated" << QByteArray("K0\r\n") << QByteArray("ST=A\r\n");
    QTest::newRow("truncated single byte status") << "sw405p"
                                                  << "truncated" << QByteArray("K0\r\n") << QByteArray("ST=\r\n");
    // One of the three heading digits is left.
    QTest::newRow("truncated heading") << "generic"
                                       << "truncated" << QByteArray("C\r\n") << QByteArray("AZ=0\r\n");
    // Here both status bytes survive and the whole heading is cut away.
    QTest::newRow("truncated status and heading")
        << "generic"
        << "truncated" << QByteArray("KG\r\n") << QByteArray("T=\x11\x40\r\n");
    QTest::newRow("LF as byte1") << "sw408k"
                                 << "lfbyte" << QByteArray("K0\r\n") << QByteArray("ST=\n\x00\r\n", 7);
    // The number after the colon picks the status byte to overwrite; without one it is byte1, as
    // in the row above.
    QTest::newRow("LF as byte2") << "sw408k"
                                 << "lfbyte:2" << QByteArray("K0\r\n") << QByteArray("ST=A\n\r\n");
    QTest::newRow("NUL as byte1") << "generic"
                                  << "nulbyte:1" << QByteArray("K0\r\n") << QByteArray("ST=\x00\x40\r\n", 7);
    // The length of 9 is two for "T=", two status bytes, three digits, CR and LF. The split
    // literal keeps the zeros out of the hex escape.
    QTest::newRow("NUL as byte2 in KG") << "generic"
                                        << "nulbyte:2" << QByteArray("KG\r\n")
                                        << QByteArray("T=\x11\x00"
                                                      "000\r\n",
                                                      9);
    // There is no second byte on this model, so the fault falls on the one it has.
    QTest::newRow("LF in the single byte") << "sw405p"
                                           << "lfbyte:2" << QByteArray("K0\r\n") << QByteArray("ST=\n\r\n");
    QTest::newRow("byte faults leave the heading alone") << "generic"
                                                         << "lfbyte" << QByteArray("C\r\n") << QByteArray("AZ=000\r\n");
    // takeOutput() still hands out the reply an hour later, because a hang-up that has fallen due
    // changes nothing until the caller reports it with markHungUp().
    QTest::newRow("hangup fault still answers")
        << "sw408k"
        << "hangup:500" << QByteArray("K0\r\n") << QByteArray("ST=\x41\x00\r\n", 7);
    // The output column is not used for this row; replyFaults() tests the noise by its properties
    // instead.
    QTest::newRow("babble swallows replies") << "sw408k"
                                             << "babble" << QByteArray("K0\r\n") << QByteArray();
}

// The output is taken an hour on, so a reply that had only been held back would still show up, and
// an empty result means it was dropped.
void TestBoxSimulator::replyFaults()
{
    QFETCH(QString, model);
    QFETCH(QString, fault);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    BoxSimulator sim(modelOf(model));
    QVERIFY(configure(sim, {"fault " + fault}));
    sim.receive(str(input), 0);
    const QByteArray out = bytes(sim.takeOutput(Later));
    if (fault == QLatin1String("babble")) {
        // The babble is noise; what counts is that no reply line is among it.
        QVERIFY(!out.contains("ST="));
        // Replies end in LF, so without one the noise can't contain a finished reply line.
        QVERIFY(!out.contains('\n'));
    } else {
        QCOMPARE(out, output);
    }
}

// Runs the same 50 requests twice with seed 7 and once with seed 8. The lines have to be noise in
// a form no reply reader would accept, and yet be repeatable, so that a failure found with one
// seed can be had again.
void TestBoxSimulator::garbageIsNoProtocolReply()
{
    QByteArray first;
    for (int run = 0; run < 2; ++run) {
        BoxSimulator sim;
        sim.setSeed(7);
        QVERIFY(configure(sim, {"fault garbage"}));
        QByteArray all;
        for (int i = 0; i < 50; ++i) {
            sim.receive("K0\r\n", i * Ms);
            const QByteArray line = bytes(sim.takeOutput(i * Ms));
            // The noise keeps to one line for each request: a single LF, right at the end.
            QVERIFY2(line.endsWith("\r\n") && line.count('\n') == 1, line.constData());
            QVERIFY2(line.size() > 7, line.constData()); // longer than a status reply
            // None of the reply forms may turn up by chance: no status, no heading in either case
            // of letters, no combined reply, and no refusal anywhere in the line.
            QVERIFY(!line.startsWith("ST="));
            QVERIFY(!line.toLower().startsWith("az"));
            QVERIFY(!line.startsWith("T"));
            QVERIFY(!line.contains("?>"));
            all += line;
        }
        if (run == 0)
            first = all;
        else
            QCOMPARE(all, first); // a seed replays the same noise
    }
    BoxSimulator other;
    other.setSeed(8);
    QVERIFY(configure(other, {"fault garbage"}));
    other.receive("K0\r\n", 0);
    // Comparing one line is enough to show that the seed matters: the first line for seed 8 must
    // differ from the one seed 7 gave.
    QVERIFY(!first.startsWith(bytes(other.takeOutput(0))));
}

// The count of two is used up by replies, not by commands. The first K0 gets "?>", K3 has no reply
// and takes nothing from the count, the second K0 gets "?>", and the third gets the real status.
// K3 was carried out in spite of the fault: 0x44 is antenna 3 with radio 1.
void TestBoxSimulator::faultCountRevertsToNone()
{
    BoxSimulator sim;
    QVERIFY(configure(sim, {"fault error 2"}));
    sim.receive("K0\r\nK3\r\nK0\r\nK0\r\n", 0);
    QCOMPARE(bytes(sim.takeOutput(0)), QByteArray("?>\r\n?>\r\nST=\x44\x00\r\n", 15));
    compareState(sim, "fault=none antenna=3");
}

// Both faults hold a reply back and differ in their default time. Rows without a number pin those
// defaults.
void TestBoxSimulator::delayedReplyIsHeldUntilDue_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("delay default") << "delay" << 200;
    QTest::newRow("delay 35") << "delay:35" << 35;
    QTest::newRow("late default") << "late" << 1000;
    QTest::newRow("late 2500") << "late:2500" << 2500;
}

void TestBoxSimulator::delayedReplyIsHeldUntilDue()
{
    QFETCH(QString, fault);
    QFETCH(int, delayMs);

    BoxSimulator sim;
    QVERIFY(configure(sim, {"fault " + fault}));
    const int64_t t0 = 100 * Ms;
    // Both requests arrive in the same instant, so both replies share one due time; the delays
    // don't add up.
    sim.receive("K0\r\nK0\r\n", t0);
    const int64_t due = t0 + delayMs * Ms;
    QCOMPARE(sim.nextEventUs(), due);
    // One microsecond early there must be nothing, and at the due time everything. For "delay:35"
    // the due time is 100 ms plus 35 ms, or 135,000 microseconds.
    QCOMPARE(bytes(sim.takeOutput(due - 1)), QByteArray());
    QCOMPARE(bytes(sim.takeOutput(due)), QByteArray("ST=\x41\x00\r\nST=\x41\x00\r\n", 14));
    // With nothing left to wait for, nextEventUs() gives -1, which callers must not take for a
    // time.
    QCOMPARE(sim.nextEventUs(), int64_t(-1));
}

// With pacing on, byte number n of the output is ready at n times the byte time. The first reply
// takes up bytes 1 to 7 and the second bytes 8 to 14, though both commands came at time 0.
void TestBoxSimulator::pacedReplyComesOneByteAtATime()
{
    BoxSimulator sim;
    sim.setPace(true);
    sim.receive("K0\r\nK0\r\n", 0);
    const int64_t T = BoxSimulator::ByteTimeUs;
    QCOMPARE(bytes(sim.takeOutput(T - 1)), QByteArray());
    QCOMPARE(sim.nextEventUs(), T);
    QCOMPARE(bytes(sim.takeOutput(3 * T)), QByteArray("ST="));
    QCOMPARE(sim.nextEventUs(), 4 * T);
    QCOMPARE(bytes(sim.takeOutput(7 * T)), QByteArray("\x41\x00\r\n", 4));
    // The second reply queues behind the first on the same line.
    QCOMPARE(sim.nextEventUs(), 8 * T);
    // Bytes 8 to 13 are ready, and the last one, the LF, is still a microsecond away.
    QCOMPARE(bytes(sim.takeOutput(14 * T - 1)).size(), 6);
    QCOMPARE(bytes(sim.takeOutput(14 * T)), QByteArray("\n"));
    QCOMPARE(sim.nextEventUs(), int64_t(-1));
}

// Babble needs no request: nothing is received here, and the noise starts with the fault.
void TestBoxSimulator::babbleHasNoLineEnds()
{
    BoxSimulator sim;
    QVERIFY(configure(sim, {"fault babble"}));
    const QByteArray out = bytes(sim.takeOutput(100 * Ms));
    // At the line's rate (about 96 bytes in 100 ms at 9600 8N1).
    const int expected = int(100 * Ms / CBoxLink::ByteTimeUs);
    // The count may be a little off at either end of the interval. With 96 bytes expected, 90 to
    // 100 pass.
    QVERIFY2(out.size() >= expected - 6 && out.size() <= expected + 4, QByteArray::number(out.size()).constData());
    QVERIFY(!out.contains('\n'));
    QVERIFY(!out.contains('\r'));
    QVERIFY(sim.nextEventUs() > 100 * Ms);
    // Clearing the fault also takes back the byte that was already scheduled, so no event is left.
    QVERIFY(configure(sim, {"fault none"}));
    QCOMPARE(sim.nextEventUs(), int64_t(-1));
    QCOMPARE(bytes(sim.takeOutput(200 * Ms)), QByteArray());
}

// The time of a "hangup" fault runs from the first traffic, not from the control line. With 300 ms
// and a command at 1000 ms, the hang-up is due at 1300 ms.
void TestBoxSimulator::hangupWaitsForTrafficThenFallsDue()
{
    BoxSimulator sim;
    QVERIFY(configure(sim, {"fault hangup:300"}));
    QVERIFY(!sim.hangupDue(Later)); // nobody has talked yet
    QCOMPARE(sim.nextEventUs(), int64_t(-1));
    sim.receive("K0\r\n", 1000 * Ms);
    // The reply is the earlier event, so it is reported first. The hang-up shows up once the reply
    // has been taken.
    QCOMPARE(sim.nextEventUs(), 1000 * Ms); // the reply
    sim.takeOutput(1000 * Ms);
    QCOMPARE(sim.nextEventUs(), 1300 * Ms);
    QVERIFY(!sim.hangupDue(1300 * Ms - 1));
    QVERIFY(sim.hangupDue(1300 * Ms));

    // The plain "hangup" verb, unlike the fault, needs no traffic and is due at once.
    BoxSimulator now;
    QVERIFY(!now.hangupDue(0));
    QCOMPARE(now.control("hangup", 0), std::string("ok"));
    QVERIFY(now.hangupDue(0));
}

void TestBoxSimulator::hangupStopsEverything()
{
    BoxSimulator sim;
    QVERIFY(configure(sim, {"fault delay:50"}));
    sim.receive("K0\r\n", 0);
    // The simulator says when a hang-up is due, but its caller carries it out and reports it here.
    // The reply waiting for 50 ms must then be gone, and later input must go unheard.
    sim.markHungUp();
    QCOMPARE(bytes(sim.takeOutput(Later)), QByteArray());
    sim.receive("K0\r\n", 0);
    QCOMPARE(bytes(sim.takeOutput(Later)), QByteArray());
    QCOMPARE(sim.nextEventUs(), int64_t(-1));
    QVERIFY(!sim.hangupDue(Later));
    compareState(sim, "hungup=1");
    // A link that has hung up can't be hung up again; the control line is answered with an error.
    QVERIFY(sim.control("hangup", 0).compare(0, 6, "error:") == 0);
}

// Follows one simulator through two unplugs. The control line makes a request, markUnplugged()
// confirms it and starts the time away, and markReplugged() brings the device back. Antenna and
// fault outlast this; bytes on their way do not.
void TestBoxSimulator::unplugKeepsTheBoxAndComesBack()
{
    BoxSimulator sim;
    QVERIFY(configure(sim, {"set antenna 4", "fault delay:50"}));
    sim.receive("K0\r\n", 0); // a reply under way when the device goes

    QCOMPARE(QString::fromStdString(sim.control("unplug:300", 10 * Ms)), QStringLiteral("ok"));
    QVERIFY(sim.unplugDue());
    // Time 0 lies in the past, so a caller that waits for the next event acts on the request
    // without delay.
    QCOMPARE(sim.nextEventUs(), int64_t(0));
    sim.markUnplugged(10 * Ms);
    QVERIFY(!sim.unplugDue());
    QVERIFY(sim.isUnplugged());
    compareState(sim, "unplugged=1 replugs=0 hungup=0");
    QVERIFY(sim.control("unplug", 20 * Ms).compare(0, 6, "error:") == 0);

    // Away: the reply under way is lost and nothing is heard.
    sim.receive("K0\r\n", 20 * Ms);
    // The first reply was due at 50 ms. At 200 ms it is still missing, so it was thrown away by
    // the unplug and not just put off.
    QCOMPARE(bytes(sim.takeOutput(200 * Ms)), QByteArray());
    // The 300 ms count from markUnplugged() at 10 ms, which makes 310 ms.
    QCOMPARE(sim.nextEventUs(), int64_t(310 * Ms));
    QVERIFY(!sim.replugDue(309 * Ms));
    QVERIFY(sim.replugDue(310 * Ms));
    sim.markReplugged();
    compareState(sim, "unplugged=0 replugs=1 antenna=4 fault=delay:50");

    // Back with the state it had.
    sim.receive("K0\r\n", 400 * Ms);
    QCOMPARE(bytes(sim.takeOutput(449 * Ms)), QByteArray());
    // The delay fault has come back with the box: a command at 400 ms is answered at 450 ms, with
    // antenna 4 (0x08) and radio 1 (0x40).
    QCOMPARE(bytes(sim.takeOutput(450 * Ms)), QByteArray("ST=\x48\x00\r\n", 7));

    // Without a time it stays away for the default; a hang-up while away ends the replug.
    QCOMPARE(QString::fromStdString(sim.control("unplug", 0)), QStringLiteral("ok"));
    sim.markUnplugged(1000 * Ms);
    // The control line was stamped 0 and the unplug confirmed at 1000 ms. The due time shows that
    // the later of the two counts.
    QCOMPARE(sim.nextEventUs(), int64_t((1000 + BoxSimulator::DefaultUnplugMs) * Ms));
    QCOMPARE(QString::fromStdString(sim.control("hangup", 1100 * Ms)), QStringLiteral("ok"));
    sim.markHungUp();
    // Hanging up is final: the pending return is cancelled, the state no longer says unplugged,
    // and the count of replugs stays at the one that took place.
    QVERIFY(!sim.replugDue(Later));
    compareState(sim, "hungup=1 unplugged=0 replugs=1");
    QVERIFY(sim.control("unplug", 0).compare(0, 6, "error:") == 0);
}

// When a connection is dropped, both directions have to be cleared: the queued reply and the
// half-read command. Only the link is new; the command count carries on, so the K0 from before and
// the "0" from after make 2.
void TestBoxSimulator::resetLinkForgetsTheOldConnection()
{
    BoxSimulator sim;
    QVERIFY(configure(sim, {"fault delay:50"}));
    sim.receive("K0\r\nK", 0); // a reply queued and half a command
    QCOMPARE(QString::fromStdString(sim.control("drop", 0)), QStringLiteral("ok"));
    // Asking takes the request away, so it is acted on once.
    QVERIFY(sim.takeDropRequest());
    QVERIFY(!sim.takeDropRequest());
    sim.resetLink();
    sim.noteConnection();
    QCOMPARE(bytes(sim.takeOutput(Later)), QByteArray());
    // "K" from the old connection must not join the new one's "0".
    sim.receive("0\r\n", 100 * Ms);
    // A lone "0" is no command and is refused. Had the old "K" been kept, the two would have made
    // K0 and brought a status.
    QCOMPARE(bytes(sim.takeOutput(Later)), QByteArray("?>\r\n"));
    compareState(sim, "connections=1 commands=2");
}

// Speed is in degrees per second and C cuts off fractions. From 40 at speed 10 the rotor stands at
// 42.5 after 250 ms, reported as 042, and reaches its target after 500 ms.
void TestBoxSimulator::rotorTurnsToTarget()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    QVERIFY(configure(sim, {"heading 0 40", "speed 10"}));
    // Sends a command and collects the answer at the same time t. The calls below pass rising
    // times, since the rotor's heading follows the clock.
    auto ask = [&sim](const char *cmd, int64_t t) {
        sim.receive(cmd, t);
        return bytes(sim.takeOutput(t));
    };
    QCOMPARE(ask("M045\r\r\n\r\n", 0), QByteArray());
    QCOMPARE(ask("C\r\n", 250 * Ms), QByteArray("AZ=042\r\n"));
    QCOMPARE(ask("K0\r\n", 260 * Ms), QByteArray("ST=\x11\xc0\r\n", 7)); // rotor 0 selected and turning
    QCOMPARE(ask("KG\r\n", 270 * Ms), QByteArray("T=\x11\xc0"
                                                 "042\r\n"));
    // At 600 ms plain arithmetic would give 46, so this shows that the rotor stops on its target
    // and doesn't run past it.
    QCOMPARE(ask("C\r\n", 600 * Ms), QByteArray("AZ=045\r\n")); // stops on the target
    QCOMPARE(ask("K0\r\n", 610 * Ms), QByteArray("ST=\x11\x40\r\n", 7));
    // And back down, from above the target.
    QCOMPARE(ask("M030\r\n", 1000 * Ms), QByteArray());
    // One second at 10 degrees per second takes it from 45 to 35. A second later it would be at
    // 25, but the target of 30 holds it.
    QCOMPARE(ask("C\r\n", 2000 * Ms), QByteArray("AZ=035\r\n"));
    QCOMPARE(ask("C\r\n", 3000 * Ms), QByteArray("AZ=030\r\n"));
    compareState(sim, "rotating0=0 heading0=30");
}

// L and R turn without a target, so only an end stop or S ends the turn. The stops are 0 and 359,
// and the rotor doesn't cross north in either direction.
void TestBoxSimulator::rotorTurnsUntilEndStopOrStop()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    QVERIFY(configure(sim, {"heading 0 5", "speed 20"}));
    sim.receive("L\r\n", 0);
    sim.advance(200 * Ms);
    // From 5, 200 ms at speed 20 takes off 4 degrees.
    QCOMPARE(sim.heading(0), 1.0);
    QVERIFY(sim.isTurning(0));
    sim.advance(1000 * Ms);
    // The stop was reached after 250 ms. QCOMPARE allows doubles a small relative error, but
    // against 0.0 this leaves no room, so the heading has to be exactly zero.
    QCOMPARE(sim.heading(0), 0.0); // never past north
    QVERIFY(!sim.isTurning(0));

    sim.receive("R\r\n", 1000 * Ms);
    sim.advance(3000 * Ms);
    QCOMPARE(sim.heading(0), 40.0);
    sim.receive("S\r\n", 3000 * Ms);
    sim.advance(9000 * Ms);
    // Six seconds after S the heading is still the 40 reached in two seconds of turning at speed
    // 20.
    QCOMPARE(sim.heading(0), 40.0);
    QVERIFY(!sim.isTurning(0));

    QVERIFY(configure(sim, {"heading 0 350"}));
    sim.receive("R\r\n", 9000 * Ms);
    sim.advance(19000 * Ms);
    // Ten seconds at speed 20 would be 200 degrees, far past the stop nine degrees away.
    QCOMPARE(sim.heading(0), 359.0);
    QVERIFY(!sim.isTurning(0));
}

// M090 goes to rotor 0, which is selected at that moment, and K9 then selects rotor 1. Turning
// goes on for a rotor that is no longer selected, while status and heading speak for the selected
// one.
void TestBoxSimulator::rotatingBitFollowsSelectedRotor()
{
    BoxSimulator sim(*CBoxModels::find("generic"));
    QVERIFY(configure(sim, {"heading 1 200"}));
    sim.receive("M090\r\nK9\r\nK0\r\nC\r\n", 0);
    // Rotor 0 keeps turning, but the status speaks of rotor 1, which stands.
    QCOMPARE(bytes(sim.takeOutput(0)), QByteArray("ST=\x11\x20\r\nAZ=200\r\n", 15));
    sim.receive("K9\r\nK0\r\n", 1000 * Ms);
    QCOMPARE(bytes(sim.takeOutput(1000 * Ms)), QByteArray("ST=\x11\xc0\r\n", 7));
    sim.receive("S\r\n", 1000 * Ms);
    // No speed was set, so the 10 degrees covered in one second also pin the default speed.
    compareState(sim, "rotating0=0 heading0=10");
}

// Lines that must be refused: unknown words, values out of range, and settings the chosen model
// doesn't have. The same value may be good on another model, so the model is part of the row.
void TestBoxSimulator::controlLinesRejected_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty") << "sw408k"
                           << "";
    QTest::newRow("unknown verb") << "sw408k"
                                  << "frobnicate";
    QTest::newRow("antenna 7 on a six-way switch") << "sw408k"
                                                   << "set antenna 7";
    QTest::newRow("antenna 5 on the rotor box") << "generic"
                                                << "set antenna 5";
    // The list starts with a valid antenna. The whole line has to be refused, without antenna 1
    // being applied first.
    QTest::newRow("antenna list with junk") << "sw408k"
                                            << "set antenna 1,x";
    QTest::newRow("radio 4") << "sw408k"
                             << "set radio 4";
    QTest::newRow("radio on the rotor box") << "generic"
                                            << "set radio 1";
    QTest::newRow("split on the rotor box") << "generic"
                                            << "set split 1";
    QTest::newRow("send 2") << "sw408k"
                            << "set send 2";
    QTest::newRow("relay 16") << "generic"
                              << "set relay 16";
    QTest::newRow("generic 2") << "generic"
                             << "set rotor 2";
    QTest::newRow("generic on the switch") << "sw408k"
                                         << "set rotor 1";
    QTest::newRow("tx on the switch") << "sw408k"
                                      << "set tx 1";
    QTest::newRow("heading 360") << "generic"
                                 << "heading 0 360";
    QTest::newRow("heading of rotor 2") << "generic"
                                        << "heading 2 10";
    QTest::newRow("heading on the switch") << "sw408k"
                                           << "heading 0 10";
    QTest::newRow("status byte 256") << "sw408k"
                                     << "set status 256 0";
    QTest::newRow("status with three bytes") << "sw408k"
                                             << "set status 1 2 3";
    QTest::newRow("speed 0") << "generic"
                             << "speed 0";
    QTest::newRow("unknown fault") << "sw408k"
                                   << "fault bogus";
    QTest::newRow("fault argument not a number") << "sw408k"
                                                 << "fault delay:x";
    // A count is written after a space, as in "fault error 3". The colon is for a fault's own
    // argument, and "error" has none.
    QTest::newRow("fault argument where none is taken") << "sw408k"
                                                        << "fault error:3";
    QTest::newRow("lfbyte 3") << "sw408k"
                              << "fault lfbyte:3";
    QTest::newRow("fault count 0") << "sw408k"
                                   << "fault error 0";
    QTest::newRow("state with argument") << "sw408k"
                                         << "state now";
    QTest::newRow("unplug time not a number") << "sw408k"
                                              << "unplug:soon";
    QTest::newRow("unplug with empty time") << "sw408k"
                                            << "unplug:";
    // The time must be joined to the verb with a colon; a second word is not taken for it.
    QTest::newRow("unplug time as a second word") << "sw408k"
                                                  << "unplug 500";
    // The verb has to match as a whole word, not just as the start of one.
    QTest::newRow("unplugs run together") << "sw408k"
                                          << "unplugged";
}

void TestBoxSimulator::controlLinesRejected()
{
    QFETCH(QString, model);
    QFETCH(QString, line);

    BoxSimulator sim(modelOf(model));
    // The state line is compared as text before and after, so a refused line that had changed
    // anything reported there would be noticed.
    const std::string before = sim.stateLine();
    const QString answer = QString::fromStdString(sim.control(line.toStdString(), 0));
    QVERIFY2(answer.startsWith(QLatin1String("error: ")), qPrintable(answer));
    QCOMPARE(sim.stateLine(), before);
}

// The second column is the name as the simulator gives it back, with the default argument written
// out. Faults that take no argument come back unchanged.
void TestBoxSimulator::faultNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");

    QTest::newRow("none") << "none"
                          << "none";
    QTest::newRow("delay default") << "delay"
                                   << "delay:200";
    QTest::newRow("late default") << "late"
                                  << "late:1000";
    QTest::newRow("delay given") << "delay:75"
                                 << "delay:75";
    QTest::newRow("lfbyte default") << "lfbyte"
                                    << "lfbyte:1";
    QTest::newRow("nulbyte 2") << "nulbyte:2"
                               << "nulbyte:2";
    QTest::newRow("hangup default") << "hangup"
                                    << "hangup:0";
    QTest::newRow("babble") << "babble"
                            << "babble";
}

void TestBoxSimulator::faultNames()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);

    BoxSimulator sim;
    // The answer and the state use the same spelling, so what one shows can be compared with the
    // other.
    QCOMPARE(QString::fromStdString(sim.control("fault " + text.toStdString(), 0)), "ok " + canonical);
    compareState(sim, "fault=" + canonical);
}

// Walks the keys each row names (antennas, radios, TX flags, splits, the rotor key), so a new row
// is checked without a line of its own here.
void TestBoxSimulator::everyModelRowAnswersItsKeys()
{
    for (const BoxSimulator::Row &t : CBoxModels::Rows) {
        BoxSimulator sim(t);
        const QByteArray name(t.key);
        QCOMPARE(stateOf(sim).value("model"), QString::fromLatin1(name));
        // Sends one key ended by a bare LF and collects whatever comes back within an hour. A key
        // that is accepted gives nothing, and one that is refused gives "?>".
        auto press = [&sim](const char *key) {
            sim.receive(std::string(key) + "\n", 0);
            return bytes(sim.takeOutput(Later));
        };
        for (int n = 1; n <= t.antennas; ++n) {
            // On models whose antenna keys toggle, earlier presses would stay on and the list
            // would grow to "1,2". Clearing first makes each key show its own antenna. The TX
            // flags below need the same.
            QVERIFY(configure(sim, {"set antenna 0"}));
            QVERIFY2(press(t.antennaKeys[n - 1]).isEmpty(), name);
            QCOMPARE(stateOf(sim).value("antenna"), QString::number(n));
        }
        // No clearing is needed here, since a radio key replaces the radio before it.
        for (int n = 1; n <= t.radios; ++n) {
            QVERIFY2(press(t.radioKeys[n - 1]).isEmpty(), name);
            QCOMPARE(stateOf(sim).value("radio"), QString::number(n));
        }
        for (int n = 1; n <= t.txFlags; ++n) {
            QVERIFY(configure(sim, {"set tx 0"}));
            QVERIFY2(press(t.txKeys[n - 1]).isEmpty(), name);
            QCOMPARE(stateOf(sim).value("tx"), QString::number(n));
        }
        for (int n = 1; t.hasSplit() && n <= t.antennas; ++n) {
            // Each round starts without a split, so the key under test has to switch it on and not
            // just move it.
            QVERIFY(configure(sim, {"set split 0"}));
            QVERIFY2(press(t.splitKeys[n - 1]).isEmpty(), name);
            QCOMPARE(stateOf(sim).value("splitantenna"), QString::number(n));
        }
        // Null for models without a rotor key, such as the one with a single rotor that is always
        // selected. Where there is a key, it has to lead from rotor 0 to rotor 1.
        if (t.rotorKey) {
            QVERIFY(configure(sim, {"set rotor 0"}));
            QVERIFY2(press(t.rotorKey).isEmpty(), name);
            QCOMPARE(stateOf(sim).value("rotor"), QString("1"));
        }
        // Every other key is refused.
        const char *keys[CBoxModels::MaxAntennas * 2 + CBoxModels::MaxRadios + CBoxModels::MaxTxFlags + 1] = {};
        // Fills the array with the keys this row names and returns how many there are. The array
        // has room for antennas and splits, radios, TX flags and the rotor key; only the filled
        // part is searched below, as the rest is null.
        const int named = CBoxModels::keysOf(t, keys);
        for (const char *other : {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8", "K9", "KA", "KB", "KC", "KD", "KE",
                                  "KF"}) {
            if (std::none_of(keys, keys + named, [other](const char *key) { return CBoxModels::sameText(key, other); }))
                QVERIFY2(press(other) == "?>\r\n", qPrintable(name + ": " + other));
        }
        sim.receive("K0\n", 0);
        const QByteArray status = bytes(sim.takeOutput(Later));
        // The reply is "ST=", one or two status bytes and CR LF, so 6 or 7 bytes in all.
        const int statusBytes = t.status == BoxSimulator::StatusLayout::SingleByte ? 1 : 2;
        QVERIFY2(status.startsWith("ST=") && status.endsWith("\r\n"), name);
        QCOMPARE(status.size(), 3 + statusBytes + 2);
        sim.receive("KG\n", 0);
        // Compared as two truth values, so a model without the combined reply fails if it answers,
        // just as one with it fails if it doesn't.
        QCOMPARE(bytes(sim.takeOutput(Later)).startsWith("T="), t.statusAndHeading);
        sim.receive("C\n", 0);
        // Whether C is answered depends on the rotor selected now, not on the model alone: where
        // antennas select the rotor, the last antenna pressed above decides.
        QCOMPARE(bytes(sim.takeOutput(Later)).startsWith("AZ="), sim.selectedRotor() >= 0);
    }
}

void TestBoxSimulator::optionsApply_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("state");

    QTest::newRow("defaults") << QStringList() << "model=sw408k antenna=1 radio=1 send=0 split=0 pace=0 fault=none";
    QTest::newRow("a model and its state")
        << QStringList{"--model", "generic", "--antenna", "1,3", "--relay", "7", "--rotor", "1", "--heading1", "45"}
        << "model=generic antenna=1,3 relay=7 rotor=1 heading1=45";
    // The split goes to the antenna set by --antenna, whichever comes first on the line.
    QTest::newRow("split after the antenna") << QStringList{"--split", "--antenna", "5"} << "split=1 splitantenna=5";
    // A repeated option overrides the earlier one and is not an error.
    QTest::newRow("the last value counts") << QStringList{"--radio", "2", "--radio", "3"} << "radio=3";
    QTest::newRow("flags") << QStringList{"--send", "--pace", "--fault", "delay:50"} << "send=1 pace=1 fault=delay:50";
    // No --rotor is given: on this model antenna 3 brings rotor 1 with it.
    QTest::newRow("rt517m antenna picks the rotor")
        << QStringList{"--model", "rt517m", "--antenna", "3"} << "model=rt517m rotor=1";
}

void TestBoxSimulator::optionsApply()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, state);

    // The first entry stands for the program name, as in a real argv.
    std::vector<std::string> text{"vorlane-boxsim"};
    for (const QString &a : arguments)
        text.push_back(a.toStdString());
    // The pointers lead into the strings of text, so they are taken after the last push_back,
    // which could still move those strings, and text has to live as long as argv is in use.
    std::vector<const char *> argv;
    for (const std::string &a : text)
        argv.push_back(a.c_str());
    BoxSimOptions options;
    std::string error;
    QVERIFY2(options.parse(int(argv.size()), argv.data(), &error), error.c_str());
    // parse() has chosen the model by now. The simulator is built from it, and configure() then
    // applies the remaining options to that box.
    BoxSimulator sim(*options.model);
    QVERIFY2(options.configure(sim, &error), error.c_str());
    compareState(sim, state);
}

// The messages are compared in full, so a change of wording has to be made here too.
void TestBoxSimulator::optionsRejected_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option '--bogus' (see --help)";
    QTest::newRow("missing value") << QStringList{"--antenna"} << "option --antenna needs a value";
    QTest::newRow("unknown model") << QStringList{"--model", "sw999"} << "unknown model 'sw999'";
    QTest::newRow("bad port") << QStringList{"--tcp", "70000"} << "bad TCP port '70000'";
    QTest::newRow("bad timeout") << QStringList{"--timeout", "0"} << "bad timeout '0'";
    QTest::newRow("bad seed") << QStringList{"--seed", "x"} << "bad seed 'x'";
    // Seven is a sound number for an option but not for this box. The message quotes the control
    // line the option was turned into.
    QTest::newRow("a value the box refuses") << QStringList{"--antenna", "7"} << "cannot do 'set antenna 7'";
    QTest::newRow("no radio on the rotor box")
        << QStringList{"--model", "generic", "--radio", "2"} << "cannot do 'set radio 2'";
}

void TestBoxSimulator::optionsRejected()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    std::vector<std::string> text{"vorlane-boxsim"};
    for (const QString &a : arguments)
        text.push_back(a.toStdString());
    std::vector<const char *> argv;
    for (const std::string &a : text)
        argv.push_back(a.c_str());
    BoxSimOptions options;
    std::string message;
    // An error may come from either step. If parsing succeeds, applying the options must fail, and
    // the message is checked the same way for both.
    if (options.parse(int(argv.size()), argv.data(), &message)) {
        BoxSimulator sim(*options.model);
        QVERIFY(!options.configure(sim, &message));
    }
    QCOMPARE(QString::fromStdString(message), error);
}

void TestBoxSimulator::helpListsModelsOptionsFaultsAndTheLine()
{
    const QString help = QString::fromStdString(BoxSimOptions::helpText());
    // Builds the line's short name from the link's constants, in the form "9600 8N1". Wrapping the
    // parity in QChar prints it as a letter.
    const QString line = QString("%1 %2%3%4")
                             .arg(CBoxLink::BaudRate)
                             .arg(CBoxLink::DataBits)
                             .arg(QChar(CBoxLink::Parity))
                             .arg(CBoxLink::StopBits);
    QCOMPARE(QString::fromStdString(BoxSimOptions::lineName()), line);
    QVERIFY2(help.contains("open it at " + line + "."), qPrintable(help));
    QVERIFY(!help.contains('{'));

    // The command line the tests, the scripts and the bench use.
    const QStringList options{
        "--model",           "--antenna",  "--radio",    "--send",     "--split",   "--relay",
        "--rotor",           "--heading0", "--heading1", "--speed",    "--pace",    "--fault",
        "--record",          "--link",     "--tcp",      "--tcp-host", "--timeout", "--exit-on-eof",
        "--die-with-parent", "--seed",     "--verbose",  "--help"};
    // An option has to start a line after two spaces and be followed by a space or a line end.
    // This way "--tcp-host" can't stand in for "--tcp", nor a mention in running text for the
    // entry itself.
    for (const QString &option : options)
        QVERIFY2(help.contains(QRegularExpression("\\n  " + QRegularExpression::escape(option) + "[ \\n]")),
                 qPrintable(option));
    QStringList models;
    for (const BoxSimulator::Row &row : CBoxModels::Rows) {
        const QString name = row.key;
        // The name needs some description after it; a bare name doesn't pass.
        QVERIFY2(help.contains(QRegularExpression("\\n  " + name + " +\\S")), qPrintable(name));
        models << name;
    }
    // The names must appear joined by '|' in the order of the model table.
    QVERIFY(help.contains("--model " + models.join('|')));
    for (int i = 0; i < BoxSimulator::faultCount(); ++i) {
        const QString name = BoxSimulator::faultRow(i).name;
        // A fault's name may be followed directly by '[', where an optional argument begins.
        QVERIFY2(help.contains(QRegularExpression("\\n  " + name + "[ \\[]")), qPrintable(name));
    }
    for (const QString &text : help.split('\n'))
        QVERIFY2(text.size() <= 100, qPrintable(text));
}

// The manual page is written by hand: its --model line must name the rows and the older names.
void TestBoxSimulator::manualPageListsTheModels()
{
    // VORLANE_SOURCE_DIR has to be a string literal supplied by the build, because it is joined to
    // the rest of the path at compile time.
    QFile page(QStringLiteral(VORLANE_SOURCE_DIR "/resources/man/vorlane-boxsim.1"));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString text = QString::fromUtf8(page.readAll());
    // Finds the .BR line for \-\-model. The first group is the quoted list of names, the second
    // the text after it up to the first full stop. The raw string has the delimiter "re" because
    // the pattern itself contains a bracket followed by a quote, which would end a plain one.
    const QRegularExpressionMatch line = QRegularExpression(R"re(\n\.BR \\-\\-model "\s*([^"]*)"\n([^.]*))re").match(text);
    QVERIFY2(line.hasMatch(), "no --model line");
    QStringList keys;
    for (const BoxSimulator::Row &row : CBoxModels::Rows)
        keys << row.key;
    // The list must match the table in order as well as in content, so a new or moved row calls
    // for a change to the page.
    QCOMPARE(line.captured(1), keys.join('|'));
    // Line breaks and runs of blanks become single blanks, so it doesn't matter how the paragraph
    // is wrapped.
    const QString description = line.captured(2).simplified();
    for (const BoxSimulator::Alias &alias : BoxSimulator::Aliases) {
        QVERIFY2(description.contains(QString::fromLatin1(alias.name)), alias.name);
        QVERIFY2(description.contains(QString::fromLatin1(alias.key)), alias.key);
    }
}

QTEST_GUILESS_MAIN(TestBoxSimulator)
#include "tst_boxsimulator.moc"
