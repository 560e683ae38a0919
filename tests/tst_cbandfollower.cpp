/*
 * Feeds a CBandFollower with box reports, rig states and settings, and checks which antenna
 * switches and hold changes it signals. A table-driven runner plays each row on a new follower: a
 * step changes a local copy of the state, hands it over, and files the signals that arrive under
 * that step. Only the waiting steps "release" and "pause" run the event loop, so timed effects can
 * appear only there. A second test checks the log line that goes with a switch. No real box or rig
 * takes part.
 */
#include "device/cbandfollower.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QtTest>

// Each scenario is a list of steps fed to the follower; the transcript lists the steps that made it
// emit something, with what it emitted ("K<n>" a switch to antenna n, "hold"/"free" the hold).
//   on / off                 following switched on or off
//   radio <r>                the box reports radio r selected (0: none)
//   ant <n>                  the box reports antenna n selected
//   send <0|1>               the box's SEND
//   rig <r> <hz>             rig r answers at hz
//   ptt <r> <0|1>            rig r's PTT
//   lost <r>                 rig r stops answering
//   release                  wait until a held switch has been let go
//   pause                    let well over the quiet time pass
//   unsent                   the box could not take the last switch (its link was down)
//   box                      the box answers again, as it was
class TestCBandFollower : public QObject
{
    Q_OBJECT

private:
    // The one mapping used by all tests here: the first radio has 40m on antenna 2 and 20m on 3,
    // the second has 40m on 4 and 20m on 3. Other bands are unmapped. Turning it off keeps the
    // mapping, so "off" and "on" differ in the switch alone.
    static CBandFollowSettings table(bool enabled)
    {
        CBandFollowSettings s;
        s.enabled = enabled;
        s.setAntennaFor(0, "40m", 2);
        s.setAntennaFor(0, "20m", 3);
        s.setAntennaFor(1, "40m", 4);
        s.setAntennaFor(1, "20m", 3);
        return s;
    }

private slots:
    void scenarios_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Steps that emit nothing are left out, so an empty list means that the whole scenario
        // stayed silent.
        QTest::addColumn<QStringList>("transcript");

        QTest::newRow("band change switches once per band")
            << QStringList{"rig 1 7074000", "rig 1 7080000", "ant 2", "rig 1 7200000", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3"};
        // 7300000 Hz still belongs to 40m and 7300001 Hz to no band. Coming back at 7000000 Hz
        // counts as entering 40m again, hence the second K2.
        QTest::newRow("edge of the band counts") << QStringList{"rig 1 7300000", "rig 1 7300001", "rig 1 7000000"}
                                                 << QStringList{"rig 1 7300000 => K2", "rig 1 7000000 => K2"};
        QTest::newRow("antenna already selected sends nothing")
            << QStringList{"ant 2", "rig 1 7074000"} << QStringList{};
        QTest::newRow("unmapped band and no band send nothing")
            << QStringList{"rig 1 21074000", "rig 1 9000000", "rig 1 7074000"} << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("operator wins within the band")
            << QStringList{"rig 1 7074000", "ant 2", "ant 5", "rig 1 7075000", "rig 1 7030000", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3"};
        // The box goes on reporting antenna 1 after K2 was asked for. Neither that report nor a
        // new frequency in 40m may repeat the switch.
        QTest::newRow("box slow to report: no repeat")
            << QStringList{"rig 1 7074000", "ant 1", "rig 1 7074100", "ant 1"} << QStringList{"rig 1 7074000 => K2"};
        // The second rig's move to 20m is silent while the first radio is selected, but it is
        // remembered: selecting radio 2 gives K3 at once. Going back to radio 1 applies its stored
        // 40m.
        QTest::newRow("radio becoming selected")
            << QStringList{"rig 1 7074000", "ant 2", "rig 2 14074000", "radio 2", "ant 3", "radio 1"}
            << QStringList{"rig 1 7074000 => K2", "radio 2 => K3", "radio 1 => K2"};
        QTest::newRow("no radio selected, then one")
            << QStringList{"radio 0", "rig 1 7074000", "radio 1"} << QStringList{"radio 1 => K2"};
        QTest::newRow("switched on") << QStringList{"off", "rig 1 7074000", "ant 1", "on"} << QStringList{"on => K2"};
        QTest::newRow("switched off sends nothing")
            << QStringList{"off", "rig 1 7074000", "rig 1 14074000"} << QStringList{};
        // Losing the rig does not forget its band, unlike tuning out of it: back on 40m, antenna 5
        // stays. After the second loss the rig returns on 20m, and this real change gives K3.
        QTest::newRow("rig lost and back in the same band: operator's antenna stands")
            << QStringList{"rig 1 7074000", "ant 5", "lost 1", "rig 1 7074000", "lost 1", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3"};
        // "ptt 1 0" has no entry in the transcript: the end of transmitting only starts the quiet
        // time. The hold is then lifted first and the switch sent after it, in that order.
        QTest::newRow("held under the rig's PTT, sent after")
            << QStringList{"rig 1 14074000", "ant 3", "ptt 1 1", "rig 1 7074000", "ptt 1 0", "release"}
            << QStringList{"rig 1 14074000 => K3", "rig 1 7074000 => hold", "release => free K2"};
        QTest::newRow("held under the box's SEND, sent after")
            << QStringList{"send 1", "rig 1 7074000", "send 0", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        QTest::newRow("held switch goes out for the band as it is then")
            << QStringList{"send 1", "rig 1 7074000", "rig 1 14074000", "send 0", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K3"};
        // 21074000 Hz is in 15m, which has no antenna, so the hold ends with no switch. The pause
        // after "send 0" shows that nothing is sent late.
        QTest::newRow("held switch dropped by a move to an unmapped band")
            << QStringList{"send 1", "rig 1 7074000", "rig 1 21074000", "send 0", "pause"}
            << QStringList{"rig 1 7074000 => hold", "rig 1 21074000 => free"};
        // The second "send 1" comes before the quiet time is over. The pause then outlasts it
        // several times while SEND is on, and the switch must still be waiting.
        QTest::newRow("transmitting again within the quiet time keeps holding")
            << QStringList{"send 1", "rig 1 7074000", "send 0", "send 1", "pause", "send 0", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        // Nobody is transmitting when the band changes, yet the switch is held because
        // transmitting has only just ended.
        QTest::newRow("due just after transmitting: held for the quiet time")
            << QStringList{"send 1", "send 0", "rig 1 7074000", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        // Antenna 2 is the very one the held switch was for, so the hold ends with nothing left to
        // send.
        QTest::newRow("operator's antenna meanwhile is kept")
            << QStringList{"send 1", "rig 1 7074000", "ant 2", "send 0", "pause"}
            << QStringList{"rig 1 7074000 => hold", "ant 2 => free"};
        QTest::newRow("another radio's PTT holds nothing")
            << QStringList{"rig 2 14074000", "ptt 2 1", "rig 1 7074000"} << QStringList{"rig 1 7074000 => K2"};
        // The lost rig was transmitting. After the pause its PTT no longer counts, so the change
        // to 40m switches directly instead of being held.
        QTest::newRow("PTT of a lost rig is no transmit")
            << QStringList{"rig 1 14074000", "ant 3", "ptt 1 1", "lost 1", "pause", "rig 1 7074000"}
            << QStringList{"rig 1 14074000 => K3", "rig 1 7074000 => K2"};
        // After "unsent", rig updates alone emit nothing, not even the move to 20m. The next box
        // report triggers the retry, which uses the band of that moment: K3, not the lost K2.
        QTest::newRow("switch the box could not take goes out when it answers, for the band then")
            << QStringList{"rig 1 7074000", "unsent", "rig 1 7080000", "rig 1 14074000", "box"}
            << QStringList{"rig 1 7074000 => K2", "box => K3"};
        // The next box report already shows antenna 2, so the retry is dropped and a later update
        // in the same band stays silent.
        QTest::newRow("switch the box could not take: the antenna is there by then")
            << QStringList{"rig 1 7074000", "unsent", "ant 2", "rig 1 7080000"} << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("box answering again with nothing lost: operator's antenna stands")
            << QStringList{"rig 1 7074000", "ant 5", "box", "rig 1 7080000"} << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("switched off while held") << QStringList{"send 1", "rig 1 7074000", "off", "send 0", "pause"}
                                                 << QStringList{"rig 1 7074000 => hold", "off => free"};
    }

    // Plays the steps in order on one follower. The box status and rig states persist between
    // steps, so each step changes one thing and the rest stays as earlier steps left it.
    void scenarios()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, transcript);

        CBandFollower follower;
        QStringList emitted;
        // The signal carries an index from 0, while steps and transcript count antennas from 1:
        // index 1 is written as K2.
        connect(&follower, &CBandFollower::switchAntenna, this,
                [&](int index) { emitted << QStringLiteral("K%1").arg(index + 1); });
        connect(&follower, &CBandFollower::holdChanged, this,
                [&](bool held) { emitted << (held ? QStringLiteral("hold") : QStringLiteral("free")); });

        // Each scenario starts with a valid box report that has radio 1 and antenna 1 selected.
        // Anything emitted during this setup would be filed under the first step.
        CDeviceStatus status;
        status.valid = true;
        status.radioSelected[0] = true;
        status.antennaSelected[0] = true;
        follower.setBoxStatus(status);
        follower.setSettings(table(true));
        CBandFollower::RigState rigs[CBandFollowSettings::RadioCount];

        QStringList seen;
        for (const QString &step : steps) {
            const QStringList w = step.split(QLatin1Char(' '));
            const QString &verb = w.at(0);
            // The first number of a step, or 0 if it has none. Radios count from 1, so "rig",
            // "ptt" and "lost" need a number from 1 to RadioCount, as they index rigs with a - 1.
            const int a = w.size() > 1 ? w.at(1).toInt() : 0;
            if (verb == QLatin1String("on") || verb == QLatin1String("off")) {
                follower.setSettings(table(verb == QLatin1String("on")));
            } else if (verb == QLatin1String("radio")) {
                // Selects exactly one radio. For "radio 0" the comparison is with -1, which no
                // index matches, so none is selected.
                for (int r = 0; r < 8; ++r)
                    status.radioSelected[r] = r == a - 1;
                follower.setBoxStatus(status);
            } else if (verb == QLatin1String("ant")) {
                for (int n = 0; n < 8; ++n)
                    status.antennaSelected[n] = n == a - 1;
                follower.setBoxStatus(status);
            } else if (verb == QLatin1String("send")) {
                status.send = a != 0;
                follower.setBoxStatus(status);
            } else if (verb == QLatin1String("rig")) {
                // Leaves the PTT as an earlier step set it, so a rig can change its band while
                // transmitting.
                rigs[a - 1].answering = true;
                rigs[a - 1].frequencyHz = w.at(2).toLongLong();
                follower.setRigState(a - 1, rigs[a - 1]);
            } else if (verb == QLatin1String("ptt")) {
                rigs[a - 1].ptt = w.at(2) == QLatin1String("1");
                follower.setRigState(a - 1, rigs[a - 1]);
            } else if (verb == QLatin1String("lost")) {
                rigs[a - 1].answering = false;
                rigs[a - 1].ptt = false;
                follower.setRigState(a - 1, rigs[a - 1]);
            } else if (verb == QLatin1String("release")) {
                QVERIFY2(follower.isHeld(), "nothing held to release");
                QVERIFY(emitted.isEmpty()); // nothing goes out the moment transmitting ends
                // Polls while running the event loop, so the follower's quiet time can elapse. It
                // goes on as soon as the hold ends, and the limit only bounds a failing run.
                QTRY_VERIFY_WITH_TIMEOUT(!follower.isHeld(), 10000);
            } else if (verb == QLatin1String("unsent")) {
                follower.switchNotSent();
            } else if (verb == QLatin1String("box")) {
                // Hands over the same status once more: a report that brings no news, except that
                // the box is answering.
                follower.setBoxStatus(status);
            } else if (verb == QLatin1String("pause")) {
                // Three times the quiet time, so that a switch still pending would have come out
                // within this step.
                QTest::qWait(3 * CBandFollower::QuietMs);
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            // Signals of one step are joined in the order they came, e.g. "release => free K2".
            if (!emitted.isEmpty())
                seen << step + QStringLiteral(" => ") + emitted.join(QLatin1Char(' '));
            emitted.clear();
        }
        QCOMPARE(seen, transcript);
    }

    // Two readings in the same band must give one switch and one log line. The second radio has
    // 40m on antenna 4, so the signal carries index 3 and the log names antenna 4 with its name
    // "V".
    void oneLogLinePerSwitch()
    {
        CBandFollower follower;
        follower.setAntennaNames({"Dipolo", "Yagi 40", "Yagi 20", "V", "Loop", "Vertical"});
        CDeviceStatus status;
        status.valid = true;
        status.radioSelected[1] = true;
        status.antennaSelected[0] = true;
        follower.setBoxStatus(status);
        follower.setSettings(table(true));
        // Created after the setup, so that only messages caused by the rig states are captured.
        LogCapture log;
        QSignalSpy switches(&follower, &CBandFollower::switchAntenna);
        // The values are answering, frequency and PTT by position, so they depend on the order of
        // the fields in RigState.
        follower.setRigState(1, {true, 7074000, false});
        follower.setRigState(1, {true, 7074500, false});
        QCOMPARE(switches.count(), 1);
        QCOMPARE(switches.at(0).at(0).toInt(), 3);
        QCOMPARE(log.lines(), QStringList{"CBandFollower - Radio 2 em 7074000 Hz (40m): antena 4 [V]"});
        QCOMPARE(follower.bandOf(1), QStringLiteral("40m"));
        // The first radio never had a rig state, so its band must be a null string, which is
        // stricter than an empty one.
        QVERIFY(follower.bandOf(0).isNull());
    }
};

// Needs no display, as no widgets are used, but still provides the application object and event
// loop that the waits rely on.
QTEST_GUILESS_MAIN(TestCBandFollower)
#include "tst_cbandfollower.moc"
