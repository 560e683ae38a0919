/*
 * Plays scripted steps to a CBandFollower and checks which of them make it ask for a switch or
 * change its hold. scenarios_data() supplies the step lists with the expected transcripts;
 * scenarios() keeps one box status and one set of rig states, lets the steps alter them or call
 * the follower, and gathers what the two connected signals report during each step. Steps that
 * emit nothing leave no entry, so an extra or a missing signal fails the final comparison. The
 * last test pins down the signal and the log line of a single switch.
 */
#include "bandfollow/cbandfollower.h"
#include "support/logcapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

// Each scenario is a list of steps fed to the follower; the transcript lists the steps that made it
// emit something, with what it emitted ("K<n>" a switch to antenna n, "hold"/"free" the hold).
//   on / off                 following switched on or off
//   radio <r>                the box reports radio r selected (0: none)
//   ant <n>                  the box reports antenna n selected
//   send <0|1>               the box's SEND
//   rig <r> <hz>             rig r answers at hz
//   ptt <r> <0|1>            rig r's PTT
//   lost <r>                 rig r stops answering
//   noptt <r>                rig r cannot tell its PTT (rigctld's RPRT -11)
//   press <n> / radiopress <r>  the operator's press of antenna n / radio r went out
//   busy                     the link is busy: switches asked for wait for their turn
//   write                    their turn comes ("wrote K<n>" for each that goes out); the link is idle again
//   release                  wait until a held switch has been let go, the box and the rigs reporting
//   pause                    let well over the quiet time pass, the box and the rigs reporting
//   silence                  the same with nobody reporting
//   boxonly                  the same with only the box reporting
//   waits <n> / override <band>  the antenna a held switch waits for (0: none) / the band the
//                            operator's choice overrides ("-": none)
//   unsent                   the box could not take the last switch (its link was down)
//   box                      the box answers again, as it was
// While the link is idle, a switch asked for is written at once (as the window asks mayWrite()
// right before the bytes); "K<n>" then stands for both.
class TestCBandFollower : public QObject
{
    Q_OBJECT

private:
    // Radios count from 0 here and antennas from 1, so radio 1 on 40m gets antenna 2, radio 2 on
    // 40m gets antenna 4, and 20m gets antenna 3 on both. Bands left out, such as the one holding
    // 21074000 Hz, are the unmapped ones in the scenarios.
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
        QTest::addColumn<QStringList>("transcript");

        QTest::newRow("band change switches once per band")
            << QStringList{"rig 1 7074000", "rig 1 7080000", "ant 2", "rig 1 7200000", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3"};
        // 7300000 still belongs to 40m while 7300001, one hertz up, belongs to no band; 7000000
        // shows that the lower edge is included too.
        QTest::newRow("edge of the band counts")
            << QStringList{"rig 1 7300000", "rig 1 7300001", "rig 1 14074000", "rig 1 7000000"}
            << QStringList{"rig 1 7300000 => K2", "rig 1 14074000 => K3", "rig 1 7000000 => K2"};
        // Antenna 5 was chosen after the switch. Leaving 40m for frequencies in no band must not
        // forget the band, or coming back to 7074000 would ask for K2 again and undo that choice.
        QTest::newRow("out of every band and back is no band change")
            << QStringList{"rig 1 7074000", "ant 5", "rig 1 7300001", "rig 1 7299999", "rig 1 9000000", "rig 1 7074000"}
            << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("antenna already selected sends nothing")
            << QStringList{"ant 2", "rig 1 7074000"} << QStringList{};
        QTest::newRow("unmapped band and no band send nothing")
            << QStringList{"rig 1 21074000", "rig 1 9000000", "rig 1 7074000"} << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("operator wins within the band")
            << QStringList{"rig 1 7074000", "ant 2", "ant 5", "rig 1 7075000", "rig 1 7030000", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3"};
        // The box still reports antenna 1 after K2 was asked for. Comparing the report with the
        // table alone would ask again on each reading.
        QTest::newRow("box slow to report: no repeat")
            << QStringList{"rig 1 7074000", "ant 1", "rig 1 7074100", "ant 1"} << QStringList{"rig 1 7074000 => K2"};
        // Rig 2's reading is silent while radio 1 is selected, but it is remembered: selecting
        // radio 2 acts on it without a new one. Going back acts on rig 1's old 40m reading in the
        // same way.
        QTest::newRow("radio becoming selected")
            << QStringList{"rig 1 7074000", "ant 2", "rig 2 14074000", "radio 2", "ant 3", "radio 1"}
            << QStringList{"rig 1 7074000 => K2", "radio 2 => K3", "radio 1 => K2"};
        QTest::newRow("no radio selected, then one")
            << QStringList{"radio 0", "rig 1 7074000", "radio 1"} << QStringList{"radio 1 => K2"};
        QTest::newRow("switched on") << QStringList{"off", "rig 1 7074000", "ant 1", "on"} << QStringList{"on => K2"};
        QTest::newRow("switched off sends nothing")
            << QStringList{"off", "rig 1 7074000", "rig 1 14074000"} << QStringList{};
        QTest::newRow("rig lost and back in the same band: operator's antenna stands")
            << QStringList{"rig 1 7074000", "ant 5", "lost 1", "rig 1 7074000", "lost 1", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3"};
        // The order in "free K2" counts: the hold is reported over before the switch is asked for.
        QTest::newRow("held under the rig's PTT, sent after")
            << QStringList{"rig 1 14074000", "ant 3", "ptt 1 1", "rig 1 7074000", "ptt 1 0", "release"}
            << QStringList{"rig 1 14074000 => K3", "rig 1 7074000 => hold", "release => free K2"};
        QTest::newRow("held under the box's SEND, sent after")
            << QStringList{"send 1", "rig 1 7074000", "send 0", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        QTest::newRow("held switch goes out for the band as it is then")
            << QStringList{"send 1", "rig 1 7074000", "rig 1 14074000", "send 0", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K3"};
        QTest::newRow("held switch dropped by a move to an unmapped band")
            << QStringList{"send 1", "rig 1 7074000", "rig 1 21074000", "send 0", "pause"}
            << QStringList{"rig 1 7074000 => hold", "rig 1 21074000 => free"};
        // The pause runs with SEND on again and lasts three quiet times, so a quiet time still
        // counting from the first "send 0" would show up as an early release.
        QTest::newRow("transmitting again within the quiet time keeps holding")
            << QStringList{"send 1", "rig 1 7074000", "send 0", "send 1", "pause", "send 0", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        QTest::newRow("due just after transmitting: held for the quiet time")
            << QStringList{"send 1", "send 0", "rig 1 7074000", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        QTest::newRow("operator's antenna meanwhile is kept")
            << QStringList{"send 1", "rig 1 7074000", "ant 2", "send 0", "pause"}
            << QStringList{"rig 1 7074000 => hold", "ant 2 => free"};
        QTest::newRow("another radio's PTT holds nothing")
            << QStringList{"rig 2 14074000", "ptt 2 1", "rig 1 7074000"} << QStringList{"rig 1 7074000 => K2"};
        // The pause lets the quiet time after the lost rig's PTT run out, so the 40m reading
        // switches at once instead of being held.
        QTest::newRow("PTT of a lost rig is no transmit")
            << QStringList{"rig 1 14074000", "ant 3", "ptt 1 1", "lost 1", "pause", "rig 1 7074000"}
            << QStringList{"rig 1 14074000 => K3", "rig 1 7074000 => K2"};
        // After "unsent" the switch is owed, but new readings alone do not ask for it; the next
        // box status does, with the 20m antenna 3 in place of the lost 2.
        QTest::newRow("switch the box could not take goes out when it answers, for the band then")
            << QStringList{"rig 1 7074000", "unsent", "rig 1 7080000", "rig 1 14074000", "box"}
            << QStringList{"rig 1 7074000 => K2", "box => K3"};
        QTest::newRow("switch the box could not take: the antenna is there by then")
            << QStringList{"rig 1 7074000", "unsent", "ant 2", "rig 1 7080000"} << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("box answering again with nothing lost: operator's antenna stands")
            << QStringList{"rig 1 7074000", "ant 5", "box", "rig 1 7080000"} << QStringList{"rig 1 7074000 => K2"};
        QTest::newRow("switched off while held") << QStringList{"send 1", "rig 1 7074000", "off", "send 0", "pause"}
                                                 << QStringList{"rig 1 7074000 => hold", "off => free"};

        // The operator wins over a held or waiting switch.
        QTest::newRow("operator presses another antenna during a hold")
            << QStringList{"send 1", "rig 1 7074000", "waits 2", "press 4",      "override 40m",  "waits 0",
                           "ant 4",  "send 0",        "pause",   "override 40m", "rig 1 14074000"}
            << QStringList{"rig 1 7074000 => hold", "press 4 => free", "rig 1 14074000 => K3"};
        QTest::newRow("another antenna on the box during a hold")
            << QStringList{"send 1", "rig 1 7074000", "ant 5", "send 0", "pause", "override 40m"}
            << QStringList{"rig 1 7074000 => hold", "ant 5 => free"};
        QTest::newRow("operator back on the table's antenna: no override")
            << QStringList{"rig 1 7074000", "ant 2", "press 5", "override 40m", "ant 5", "ant 2", "override -"}
            << QStringList{"rig 1 7074000 => K2"};
        // The held switch belonged to radio 1's band, so choosing another radio cancels it even
        // though the box goes on reporting radio 1.
        QTest::newRow("operator presses another radio during a hold")
            << QStringList{"send 1", "rig 1 7074000", "radiopress 2", "send 0", "pause"}
            << QStringList{"rig 1 7074000 => hold", "radiopress 2 => free"};
        // K2 in the transcript is only the request. The press makes mayWrite() refuse it, so
        // "write" leaves no entry.
        QTest::newRow("press while the switch waits for the link")
            << QStringList{"busy", "rig 1 7074000", "press 5", "write", "pause"} << QStringList{"rig 1 7074000 => K2"};
        // Both requests wait in order. mayWrite() refuses antenna 2, since 20m now calls for 3,
        // and lets only the second go out.
        QTest::newRow("band moved on while the switch waits for the link")
            << QStringList{"busy", "rig 1 7074000", "rig 1 14074000", "write"}
            << QStringList{"rig 1 7074000 => K2", "rig 1 14074000 => K3", "write => wrote K3"};

        // Decided again when its turn comes: SEND, PTT or old readings hold it then.
        QTest::newRow("SEND reported while the switch waits for the link")
            << QStringList{"busy", "rig 1 7074000", "send 1", "write", "waits 2", "send 0", "release"}
            << QStringList{"rig 1 7074000 => K2", "write => hold", "release => free K2"};
        // Refusing is not the end of the switch: mayWrite() turns it into a held one, which shows
        // as "hold" and goes out once PTT has cleared.
        QTest::newRow("PTT read while the switch waits for the link")
            << QStringList{"busy", "rig 1 7074000", "ptt 1 1", "write", "ptt 1 0", "release"}
            << QStringList{"rig 1 7074000 => K2", "write => hold", "release => free K2"};
        // Nobody transmits, but after three quiet times without reports the last readings prove
        // nothing, so the switch is held until fresh ones arrive.
        QTest::newRow("PTT reading too old when the switch's turn comes")
            << QStringList{"busy", "rig 1 7074000", "silence", "write", "release"}
            << QStringList{"rig 1 7074000 => K2", "write => hold", "release => free K2"};
        QTest::newRow("nothing written after SEND until a status without it")
            << QStringList{"busy", "rig 1 7074000", "send 1", "write", "pause", "pause"}
            << QStringList{"rig 1 7074000 => K2", "write => hold"};

        // Released on evidence: each has reported "not transmitting" since it ended.
        QTest::newRow("no rig reading since transmit ended: still held")
            << QStringList{"send 1", "rig 1 7074000", "send 0", "boxonly", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
        // Box reports are enough here, unlike in the row above, because a rig without a PTT
        // reading is not waited for.
        QTest::newRow("rig that cannot tell its PTT: the box's SEND alone")
            << QStringList{"noptt 1", "send 1", "rig 1 7074000", "send 0", "boxonly"}
            << QStringList{"rig 1 7074000 => hold", "boxonly => free K2"};
        // One "ptt 1 0" reading followed by three quiet times of silence does not release the
        // switch; it takes later reports.
        QTest::newRow("nobody reporting after transmit: still held")
            << QStringList{"ptt 1 1", "rig 1 7074000", "ptt 1 0", "silence", "release"}
            << QStringList{"rig 1 7074000 => hold", "release => free K2"};
    }

    void scenarios()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, transcript);

        CBandFollower follower;
        QStringList emitted;
        bool busy = false;
        QList<int> waiting;
        // The signal's index counts from 0 and the transcript from 1, so index 1 becomes K2. On an
        // idle link mayWrite() is asked inside the handler, which stands for the bytes going out
        // at once, and it must agree because nothing has changed since the request.
        connect(&follower, &CBandFollower::switchAntenna, this, [&](int index) {
            emitted << QStringLiteral("K%1").arg(index + 1);
            if (busy)
                waiting << index;
            else
                QVERIFY(follower.mayWrite(index));
        });
        connect(&follower, &CBandFollower::holdChanged, this,
                [&](bool held) { emitted << (held ? QStringLiteral("hold") : QStringLiteral("free")); });

        CDeviceStatus status;
        status.valid = true;
        status.radioSelected[0] = true;
        status.antennaSelected[0] = true;
        // The box state goes in before following is switched on, and no rig has answered yet, so
        // the setup is expected to be silent. A signal here would be charged to the first step.
        follower.setBoxStatus(status);
        follower.setSettings(table(true));
        CBandFollower::RigState rigs[CBandFollowSettings::RadioCount];
        // The box polled and the rigs read as the window does, for `ms` or until `done`.
        auto report = [&](bool withRigs, int ms, const std::function<bool()> &done) {
            QElapsedTimer waited;
            waited.start();
            // The condition is checked before each round, so nothing more is reported once `done`
            // is met. `done` may be null, as "pause" passes it, and is therefore tested before it
            // is called.
            while (waited.elapsed() < ms && !(done && done())) {
                follower.setBoxStatus(status);
                for (int r = 0; withRigs && r < CBandFollowSettings::RadioCount; ++r) {
                    if (rigs[r].answering)
                        follower.setRigState(r, rigs[r]);
                }
                // qWait() keeps the event loop turning between polls, so timers can fire; a plain
                // sleep would block them.
                QTest::qWait(20);
            }
        };

        QStringList seen;
        for (const QString &step : steps) {
            // "rig 1 7074000" splits into the verb, the radio number 1 in `a` and the frequency in
            // w.at(2). A step without a number leaves `a` at 0, and so does "override 40m", which
            // reads w.at(1) itself.
            const QStringList w = step.split(QLatin1Char(' '));
            const QString &verb = w.at(0);
            const int a = w.size() > 1 ? w.at(1).toInt() : 0;
            if (verb == QLatin1String("on") || verb == QLatin1String("off")) {
                follower.setSettings(table(verb == QLatin1String("on")));
            } else if (verb == QLatin1String("radio")) {
                // "radio 2" sets index 1 and clears the rest; "radio 0" compares with -1, which no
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
                // PTT is left as it was, so a "ptt 1 1" given before the first frequency still
                // counts when the rig starts to answer.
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
            } else if (verb == QLatin1String("noptt")) {
                rigs[a - 1].pttAvailable = false;
                follower.setRigState(a - 1, rigs[a - 1]);
            } else if (verb == QLatin1String("press")) {
                follower.antennaPressed(a - 1);
            } else if (verb == QLatin1String("radiopress")) {
                follower.radioPressed(a - 1);
            } else if (verb == QLatin1String("busy")) {
                busy = true;
            } else if (verb == QLatin1String("write")) {
                // Cleared before the loop: a switch asked for from within mayWrite() would
                // otherwise be appended to the list being walked.
                busy = false;
                for (const int index : qAsConst(waiting)) {
                    if (follower.mayWrite(index))
                        emitted << QStringLiteral("wrote K%1").arg(index + 1);
                }
                waiting.clear();
            } else if (verb == QLatin1String("release")) {
                QVERIFY2(follower.isHeld(), "nothing held to release");
                QVERIFY(emitted.isEmpty()); // nothing goes out the moment transmitting ends
                // 10000 ms is only the limit; the reports stop once the hold is gone, and the
                // check below tells that from running out of time.
                report(true, 10000, [&]() { return !follower.isHeld(); });
                QVERIFY(!follower.isHeld());
            } else if (verb == QLatin1String("pause")) {
                report(true, 3 * CBandFollower::QuietMs, nullptr);
            } else if (verb == QLatin1String("boxonly")) {
                report(false, 5 * CBandFollower::QuietMs, nullptr);
            } else if (verb == QLatin1String("silence")) {
                QTest::qWait(3 * CBandFollower::QuietMs);
            } else if (verb == QLatin1String("waits")) {
                // heldAntenna() counts from 1 with 0 for none, unlike the index in the signal.
                QCOMPARE(follower.heldAntenna(), a);
            } else if (verb == QLatin1String("override")) {
                QCOMPARE(follower.overriddenBand(), w.at(1) == QLatin1String("-") ? QString() : w.at(1));
            } else if (verb == QLatin1String("unsent")) {
                follower.switchNotSent();
            } else if (verb == QLatin1String("box")) {
                follower.setBoxStatus(status);
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            if (!emitted.isEmpty())
                seen << step + QStringLiteral(" => ") + emitted.join(QLatin1Char(' '));
            emitted.clear();
        }
        QCOMPARE(seen, transcript);
    }

    // Two readings in one band must give one signal and one log line, so tuning within a band does
    // not fill the log.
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
        // Log and signals are captured only from here, after the setup, so the counts below cover
        // just the two readings.
        LogCapture log;
        QSignalSpy switches(&follower, &CBandFollower::switchAntenna);
        follower.setRigState(1, {true, 7074000, false});
        follower.setRigState(1, {true, 7074500, false});
        QCOMPARE(switches.count(), 1);
        // Radio 2 on 40m is antenna 4 in the table, which is index 3 in the signal.
        QCOMPARE(switches.at(0).at(0).toInt(), 3);
        QCOMPARE(log.lines(), QStringList{"CBandFollower - Radio 2 em 7074000 Hz (40m): antena 4 [V]"});
        QCOMPARE(follower.bandOf(1), QStringLiteral("40m"));
        QVERIFY(follower.bandOf(0).isNull());
    }
};

QTEST_GUILESS_MAIN(TestCBandFollower)
#include "tst_cbandfollower.moc"
