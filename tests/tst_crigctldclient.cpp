/*
 * Feeds tables of good and bad input to the client's static parsers for an address, a frequency
 * reply and a PTT reply, and checks how raw bytes are made printable. A _data slot fills the
 * table, and Qt Test runs the slot of the same name once per row. Refused rows carry placeholder
 * results, which are not compared. The last test covers a client object that is started with no
 * address set.
 */
#include "bandfollow/crigctldclient.h"

#include <QtTest>

class TestCRigctldClient : public QObject
{
    Q_OBJECT

private slots:
    void parseAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("ipv4 with port") << "127.0.0.1:4532" << true << "127.0.0.1" << 4532;
        QTest::newRow("name with port") << "shackpi.local:4534" << true << "shackpi.local" << 4534;
        QTest::newRow("ipv6 with port") << "[::1]:4536" << true << "::1" << 4536;
        // A missing port falls back to 4532, with or without brackets around the host.
        QTest::newRow("name alone: 4532") << "localhost" << true << "localhost" << 4532;
        QTest::newRow("ipv4 alone: 4532") << "192.168.1.20" << true << "192.168.1.20" << 4532;
        QTest::newRow("ipv6 alone: 4532") << "[fe80::1]" << true << "fe80::1" << 4532;
        QTest::newRow("tcp scheme") << "tcp://rig:4532" << true << "rig" << 4532;
        QTest::newRow("spaces around") << "  127.0.0.1:4532 " << true << "127.0.0.1" << 4532;
        QTest::newRow("empty") << "" << false << "" << 0;
        // Valid ports run from 1 to 65535, so 0 and 65536 sit just outside both ends.
        QTest::newRow("port 0") << "127.0.0.1:0" << false << "" << 0;
        QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
        QTest::newRow("serial device") << "/dev/ttyUSB1" << false << "" << 0;
        // Without brackets the colons of an IPv6 address cannot be told from the one before a
        // port.
        QTest::newRow("bare ipv6") << "::1" << false << "" << 0;
        QTest::newRow("spaces inside") << "my rig:4532" << false << "" << 0;
    }

    void parseAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        const CRigctldClient::Endpoint e = CRigctldClient::parseAddress(address);
        QCOMPARE(e.valid, valid);
        // A refused address must come with a problem text, and an accepted one without.
        QCOMPARE(e.problem.isEmpty(), valid);
        if (valid) {
            QCOMPARE(e.host, host);
            QCOMPARE(int(e.port), port);
        }
    }

    void parseFrequency_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("hz");
        QTest::newRow("hz") << QByteArray("7074000") << true << qint64(7074000);
        QTest::newRow("2 m") << QByteArray("145000000") << true << qint64(145000000);
        // A fraction is accepted when digits follow the dot, while "7074000." below is refused.
        QTest::newRow("with fraction") << QByteArray("14074000.000000") << true << qint64(14074000);
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        QTest::newRow("error") << QByteArray("RPRT -1") << false << qint64(0);
        QTest::newRow("negative") << QByteArray("-7074000") << false << qint64(0);
        QTest::newRow("trailing text") << QByteArray("7074000 Hz") << false << qint64(0);
        QTest::newRow("dot only") << QByteArray("7074000.") << false << qint64(0);
        QTest::newRow("two dots") << QByteArray("7.0.74") << false << qint64(0);
        // Twenty digits exceed the largest qint64, about 9.2e18.
        QTest::newRow("overflow") << QByteArray("99999999999999999999") << false << qint64(0);
        // The literal is split because "\074" would be read as one octal escape. The length 5
        // keeps the bytes after the NUL.
        QTest::newRow("NUL inside") << QByteArray("70\0"
                                                  "74",
                                                  5)
                                    << false << qint64(0);
    }

    void parseFrequency()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(qint64, hz);
        // No row expects -1, so a parser that returns true without writing its result fails.
        qint64 read = -1;
        QCOMPARE(CRigctldClient::parseFrequency(line, &read), ok);
        if (ok)
            QCOMPARE(read, hz);
    }

    void parsePtt_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << QByteArray("0") << true << false;
        QTest::newRow("on") << QByteArray("1") << true << true;
        QTest::newRow("on by microphone") << QByteArray("2") << true << true;
        QTest::newRow("on for data") << QByteArray("3") << true << true;
        QTest::newRow("4") << QByteArray("4") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("error") << QByteArray("RPRT -11") << false << false;
        // The whole line has to match, not just its first digit.
        QTest::newRow("10") << QByteArray("10") << false << false;
    }

    void parsePtt()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(bool, on);
        // Starting from the opposite value shows whether the parser wrote a result.
        bool read = !on;
        QCOMPARE(CRigctldClient::parsePtt(line, &read), ok);
        if (ok)
            QCOMPARE(read, on);
    }

    void printableEscapesControlBytes()
    {
        QCOMPARE(CRigctldClient::printable("RPRT -1"), QStringLiteral("RPRT -1"));
        // The backslash is escaped too, so an escape in the output cannot be mistaken for text
        // received as such.
        QCOMPARE(CRigctldClient::printable(QByteArray("\x1b[2J\r\x07\0\\\xff", 9)),
                 QStringLiteral("\\x1b[2J\\x0d\\x07\\x00\\x5c\\xff"));
        // Of 70 bytes the first 64 are shown and the other 6 are counted.
        QCOMPARE(CRigctldClient::printable(QByteArray(70, 'x')), QString(64, QLatin1Char('x')) + "... +6");
    }

    void notStartedWithoutAddress()
    {
        CRigctldClient client;
        client.start();
        QVERIFY(!client.isRunning());
        QVERIFY(!client.isAnswering());
        QVERIFY(!client.ptt());
        // Having no address is not an error: the client just stays idle.
        QVERIFY(client.lastError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCRigctldClient)
#include "tst_crigctldclient.moc"
