// Text from outside the program (a box's reply, a value or name from the INI file) reaches the log
// and the console only escaped: whatever bytes a box or a file holds, no line quoting them carries a
// control character (an escape sequence for the operator's terminal, a line end that splits the line).

#include <QtTest>

#include <memory>

#include "bandfollow/cbandfollowsettings.h"
#include "config/csettingsrecord.h"
#include "bandfollow/cbandfollower.h"
#include "device/models/cdevicesw405pcontrol.h"
#include "device/link/cportfactory.h"
#include "device/cvorlaneremotecontrol.h"
#include "support/logcapture.h"
#include "support/testshard.h"

namespace {

// A box that answers every query `command` it is sent with the reply it was last given, at once.
class ScriptedBox : public QIODevice
{
public:
    explicit ScriptedBox(QByteArray command) : m_command(std::move(command)) {}

    void answerWith(const QByteArray &reply) { m_reply = reply; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int) override { return bytesAvailable() > 0; }
    bool waitForBytesWritten(int) override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_pending.size());
        if (n <= 0)
            return 0;
        memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_written.append(data, int(size));
        int end;
        while ((end = m_written.indexOf('\n')) >= 0) {
            const QByteArray command = m_written.left(end).trimmed();
            m_written.remove(0, end + 1);
            if (command == m_command)
                m_pending.append(m_reply);
        }
        return size;
    }

private:
    const QByteArray m_command;
    QByteArray m_reply;
    QByteArray m_written;
    QByteArray m_pending;
};

class ScriptedFactory : public CPortFactory
{
public:
    explicit ScriptedFactory(ScriptedBox *box) : m_box(box) {}
    Opening open(const QString &) override
    {
        Opening opening;
        opening.opened = m_box->open(QIODevice::ReadWrite);
        opening.device = m_box;
        return opening;
    }

private:
    ScriptedBox *m_box;
};

// How a log line shows outside bytes, written out here on its own: C0 controls, DEL and C1 controls as
// escapes, everything else as the Latin-1 character.
QString escapedForLog(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if (b == '\n')
            text += QLatin1String("\\n");
        else if (b == '\r')
            text += QLatin1String("\\r");
        else if (b == '\t')
            text += QLatin1String("\\t");
        else if (b < 0x20 || (b >= 0x7f && b <= 0x9f))
            text += QString::asprintf("\\x%02x", b);
        else
            text += QChar(b);
    }
    return text;
}

QString controlCharacterIn(const QStringList &lines)
{
    for (const QString &line : lines) {
        for (const QChar c : line) {
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
                return line;
        }
    }
    return QString();
}

// Every byte: CR first, so that no piece ends in one (a reply loses a CR before its line end), LF
// only as the line end of every reply, NUL last (the text is cut there).
QByteArray everyByte()
{
    QByteArray bytes("\r");
    for (int b = 1; b < 256; ++b) {
        if (b != '\n' && b != '\r')
            bytes.append(char(b));
    }
    bytes.append('\0');
    return bytes;
}

// The bytes escaping changes, with their plain neighbours: for the lines whose replies carry only a few
// bytes each, and whose every query waits all its tries.
QByteArray bytesEscapingChanges()
{
    QByteArray bytes("\r");
    for (int b = 1; b < 0x20; ++b) {
        if (b != '\n' && b != '\r')
            bytes.append(char(b));
    }
    bytes.append(" \\~");
    for (int b = 0x7f; b <= 0xa0; ++b)
        bytes.append(char(b));
    bytes.append('\xff');
    bytes.append('\0');
    return bytes;
}

QList<QByteArray> piecesOf(const QByteArray &bytes, int size)
{
    QList<QByteArray> pieces;
    for (int at = 0; at < bytes.size(); at += size)
        pieces << bytes.mid(at, size);
    return pieces;
}

// All of the bytes, NULs too (QString::fromLatin1(QByteArray) stops at the first).
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

enum Model { Generic, SingleByte };

} // namespace

class TestOutsideTextInLog : public QObject
{
    Q_OBJECT

private slots:
    void boxRepliesAreEscaped_data();
    void boxRepliesAreEscaped();
    void bandTableValuesAreEscaped();
    void antennaNamesAreEscaped();
};

void TestOutsideTextInLog::boxRepliesAreEscaped_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("leader");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("perReply");
    // The line as it quotes the reply's text (%1); whether that text keeps the reply's line end.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("withLineEnd");

    const QByteArray all = everyByte();
    const QByteArray changed = bytesEscapingChanges();
    // The rows are spread over shards (tests/CMakeLists.txt); the longest is cut in two at a
    // whole number of its replies, so that its pieces stay the same.
    ShardRows row;
    row("K0 content error") << int(Generic) << QByteArray("K0") << QByteArray("X") << all << 40
                            << "................. CVorlaneRemoteControl::getStatus() - content error [%1]" << false;
    row("K0 short reply") << int(Generic) << QByteArray("K0") << QByteArray() << changed << 4
                          << "................. CVorlaneRemoteControl::getStatus() - error [%1]" << false;
    row("K0 busy") << int(Generic) << QByteArray("K0") << QByteArray("?>") << all << 40
                   << "Comando [K0] receber status veio erro [%1]" << true;
    row("KG content error")
        << int(Generic) << QByteArray("KG") << QByteArray("X") << all << 40
        << QString::fromUtf8(
               "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo errado. Veio: [%1]")
        << false;
    row("KG short reply")
        << int(Generic) << QByteArray("KG") << QByteArray() << changed << 4
        << QString::fromUtf8(
               "................. CVorlaneRemoteControl::getStatusAndCurrentAngle() - conteúdo meio errado: [%1]")
        << false;
    row("KG busy") << int(Generic) << QByteArray("KG") << QByteArray("?>") << all << 40
                   << "Comando [KG] receber status veio erro [%1]" << true;
    row("C heading") << int(Generic) << QByteArray("C") << QByteArray("X") << all << 40 << "        >>> Ang.Lido[%1]"
                     << false;
    row("single byte content error") << int(SingleByte) << QByteArray("K0") << QByteArray("X") << all << 40
                                     << "................. CDeviceSW405PControl::getStatus() - content error [%1]"
                                     << false;
    row("single byte received") << int(SingleByte) << QByteArray("K0") << QByteArray("X") << all << 40
                                << "Dados recebidos [%1]" << false;
    const int half = changed.size() / 6 * 3;
    row("single byte short reply, first half")
        << int(SingleByte) << QByteArray("K0") << QByteArray() << changed.left(half) << 3
        << "................. CDeviceSW405PControl::getStatus() - error [%1]" << false;
    row("single byte short reply, second half")
        << int(SingleByte) << QByteArray("K0") << QByteArray() << changed.mid(half) << 3
        << "................. CDeviceSW405PControl::getStatus() - error [%1]" << false;
    row("single byte busy") << int(SingleByte) << QByteArray("K0") << QByteArray("?>") << all << 40
                            << "Comando [K0] receber status veio erro [%1]" << true;
}

void TestOutsideTextInLog::boxRepliesAreEscaped()
{
    QFETCH(int, model);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, leader);
    QFETCH(QByteArray, bytes);
    QFETCH(int, perReply);
    QFETCH(QString, line);
    QFETCH(bool, withLineEnd);

    const CSettingsRecord config;
    std::unique_ptr<CVorlaneRemoteControl> controller(model == SingleByte ? new CDeviceSW405PControl(config)
                                                                          : new CVorlaneRemoteControl(config));
    auto *box = new ScriptedBox(query);
    controller->setPortFactory(std::make_unique<ScriptedFactory>(box));
    controller->setMonitoringInterval(24 * 3600 * 1000);
    QVERIFY(controller->open(QStringLiteral("scripted")));
    controller->stopMonitoring();

    for (const QByteArray &piece : piecesOf(bytes, perReply)) {
        const QByteArray reply = leader + piece + '\n';
        box->answerWith(reply);
        LogCapture log;
        if (query == "C")
            controller->readAngle();
        else if (query == "KG")
            controller->getStatusAndCurrentAngle();
        else
            controller->getStatus();

        QByteArray shown = withLineEnd ? reply : reply.left(reply.size() - 1);
        if (shown.contains('\0'))
            shown.truncate(shown.indexOf('\0'));
        const QString expected = line.arg(escapedForLog(shown));
        QVERIFY2(log.lines().contains(expected),
                 qPrintable(QStringLiteral("no line %1 in:\n%2").arg(expected, log.lines().join(QLatin1Char('\n')))));
        const QString raw = controlCharacterIn(log.lines());
        QVERIFY2(raw.isEmpty(), qPrintable(escapedForLog(raw.toUtf8())));
    }
    controller->close();
}

void TestOutsideTextInLog::bandTableValuesAreEscaped()
{
    // Each value that is no antenna number is logged once, with the key it was found under.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QList<QByteArray> pieces = piecesOf(everyByte(), 40);
    const QStringList bands{"160m", "80m", "60m", "40m", "30m", "20m", "17m"};
    QVERIFY(bands.size() >= pieces.size());
    {
        QSettings ini(path, QSettings::IniFormat);
        for (int i = 0; i < pieces.size(); ++i)
            ini.setValue(QStringLiteral("BandFollow/radio1_") + bands.at(i), latin1(QByteArray("X") + pieces.at(i)));
    }
    LogCapture log;
    const QSettings ini(path, QSettings::IniFormat);
    CBandFollowSettings settings;
    settings.load(&ini);
    for (int i = 0; i < pieces.size(); ++i) {
        // A QString keeps a NUL: the value is shown whole.
        const QString expected = QStringLiteral("CBandFollowSettings - [BandFollow] radio1_%1=%2 is out of range: "
                                                "read as none")
                                     .arg(bands.at(i), escapedForLog(QByteArray("X") + pieces.at(i)));
        QVERIFY2(log.lines().contains(expected), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
    const QString raw = controlCharacterIn(log.lines());
    QVERIFY2(raw.isEmpty(), qPrintable(escapedForLog(raw.toUtf8())));
}

void TestOutsideTextInLog::antennaNamesAreEscaped()
{
    // The follower's switch line names the antenna as the INI file does.
    const QList<QByteArray> pieces = piecesOf(everyByte(), 43);
    QCOMPARE(pieces.size(), CBandFollowSettings::AntennaCount);
    QStringList names;
    for (const QByteArray &piece : pieces)
        names << latin1(QByteArray("A") + piece);
    const QList<QPair<QString, qint64>> bands{{"160m", 1850000}, {"80m", 3600000},  {"40m", 7074000},
                                              {"20m", 14074000}, {"15m", 21074000}, {"10m", 28074000}};
    CBandFollowSettings settings;
    settings.enabled = true;
    for (int i = 0; i < bands.size(); ++i)
        settings.setAntennaFor(0, bands.at(i).first, i + 1);

    CBandFollower follower;
    follower.setAntennaNames(names);
    CDeviceStatus status;
    status.valid = true;
    status.radioSelected[0] = true;
    follower.setBoxStatus(status);
    follower.setSettings(settings);
    LogCapture log;
    QSignalSpy switches(&follower, &CBandFollower::switchAntenna);
    for (int i = 0; i < bands.size(); ++i) {
        follower.setRigState(0, {true, bands.at(i).second, false});
        QCOMPARE(switches.count(), i + 1);
        const QString expected = QStringLiteral("CBandFollower - Radio 1 em %1 Hz (%2): antena %3 [%4]")
                                     .arg(bands.at(i).second)
                                     .arg(bands.at(i).first)
                                     .arg(i + 1)
                                     .arg(escapedForLog(QByteArray("A") + pieces.at(i)));
        QVERIFY2(log.lines().contains(expected), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
    const QString raw = controlCharacterIn(log.lines());
    QVERIFY2(raw.isEmpty(), qPrintable(escapedForLog(raw.toUtf8())));
}

QTEST_GUILESS_MAIN(TestOutsideTextInLog)
#include "tst_outsidetextinlog.moc"
