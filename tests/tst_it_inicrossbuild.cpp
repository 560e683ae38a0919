// INI files between this build and one built with the other Qt (its vorlane-initool, given at configure
// time as VORLANE_PEER_INITOOL; scripts/test gives the Qt 5 build's to the Qt 6 build). Each tool runs
// from a copy in a directory of its own, where it finds its INI file.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString IniName = QStringLiteral("VorlaneRemoteControl.ini");

class Tool
{
public:
    Tool(const QString &program, const QString &dir) : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_program = QDir(dir).filePath(QStringLiteral("vorlane-initool"));
        m_ready = QFile::copy(program, m_program);
    }

    bool ready() const { return m_ready; }

    // Puts the bytes in its INI file (none: no file).
    bool place(const QByteArray *contents) const
    {
        QFile::remove(iniPath());
        if (!contents)
            return true;
        QFile file(iniPath());
        return file.open(QIODevice::WriteOnly) && file.write(*contents) == contents->size();
    }

    QByteArray ini() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    // The tool's output, or a line that says why it failed.
    QByteArray run(const QString &command) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setWorkingDirectory(m_dir);
        p.start(m_program, {command});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return "<" + command.toLatin1() + " did not finish>";
        if (p.exitCode() != 0)
            return "<" + command.toLatin1() + " exited " + QByteArray::number(p.exitCode()) + ">";
        return p.readAllStandardOutput();
    }

private:
    QString iniPath() const { return QDir(m_dir).filePath(IniName); }

    QString m_dir;
    QString m_program;
    bool m_ready = false;
};
} // namespace

class TestIniCrossBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QByteArray(VORLANE_PEER_INITOOL).isEmpty())
            QSKIP("no build with the other Qt given (configure with -DVORLANE_PEER_INITOOL=<its vorlane-initool>)");
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(QStringLiteral(VORLANE_PEER_INITOOL)), VORLANE_PEER_INITOOL);
    }

    void fileMovesBetweenBuildsUnchanged_data()
    {
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QByteArray>("contents"); // as a user's file holds it, in the bytes Qt 5 writes

        QTest::newRow("no file: the first save") << false << QByteArray();
        // Texts from the window's editors: accents, a currency sign, an emoji (two UTF-16 units), DEL, hex
        // digits after an escape, quotes, the separators that make Qt quote a value, a leading "@".
        QTest::newRow("non-ASCII names, labels and port")
            << true
            << QByteArray("[General]\n"
                          "Memories1=\\xb0\n"
                          "Names1=\\xc7\\x61\\x62\\x7f ok\n"
                          "Names2=\" lead; trail \"\n"
                          "Names3=@@Variant(x)\n"
                          "Names4=\"a,b=c\\\"d\\\\e\\tf\"\n"
                          "Names5=\\x20ac\\x31\\x30 x\n"
                          "RadioNames1=R\\xe1\\x64io\n"
                          "comPortName=/dev/serial/by-id/usb-\\xc9lan-if00\n"
                          "label=Caf\\xe9 12 \\xe9\\x61\n"
                          "relayBoxName=Ant\\xe9na \\x20ac \\xd83d\\xde00 x\n");
        QTest::newRow("colours, flags, headings, sizes, numbers")
            << true
            << QByteArray("[General]\n"
                          "Angles1=0.1\nAngles2=359.5\nAngles3=1e-07\nAngles4=-1\nAngles5=abc\n"
                          "Color_1=2164195583\nColor_2=red\n"
                          "Enabled1=true\nEnabled2=false\nEnabled3=1\nEnabled4=yes\n"
                          "RotorID_1=-1\nRotorID_2=7\n"
                          "extendedSize=@Size(800 600)\nminiSize=@Size(-1 -1)\n"
                          "interfaceMode=mini\nrelayBoxId=abc\n");
        // Values of the wrong form read as whatever each conversion makes of them, alike in both.
        QTest::newRow("values of the wrong form")
            << true
            << QByteArray("[General]\n"
                          "extendedSize=@Size(441)\nminiSize=@Size( 500 , 200 )\nsuperMiniSize=@Size(4e2 110 7)\n"
                          "label=@ByteArray(caf\\xe9)\nrelayBoxName=@Invalid()\nNames1=@Rect(1 2 3 4)\n"
                          "Names2=@Point(1 2)\nNames3=@Size(1 2)\nNames4=@x\nrelayBoxId=@Size(3 4)\n"
                          "Angles1=@Point(1 2)\nColor_1=@ByteArray(12)\nMemories1=%20\nRadioNames1=\"a\" b \"c\"\n"
                          "RadioNames2=\\x\nRadioNames3=\\u00e9\\0\\101\n");
        QTest::newRow("keys and groups of others kept")
            << true
            << QByteArray("[General]\n"
                          "Unkn%F6wn%20k%U20ACy=v\\xe4l\nzz=@Size(1 2)\nlist=a, \\xe9\n"
                          "\n[BandFollow]\n"
                          "enabled=true\nlockWhileTransmitting=true\nrig1=h\\xf6st:4532\nradio1_20m=3\nradio2_40m=6\n"
                          "\n[Other%20Program]\n"
                          "k=\\xe9\\x31\n");
    }

    // Written by one build, loaded and saved by the other: the same bytes, and every value the same in both.
    void fileMovesBetweenBuildsUnchanged()
    {
        QFETCH(bool, hasFile);
        QFETCH(QByteArray, contents);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const Tool own(QStringLiteral(VORLANE_INITOOL), m_dir.filePath(row + QStringLiteral("/own")));
        const Tool peer(QStringLiteral(VORLANE_PEER_INITOOL), m_dir.filePath(row + QStringLiteral("/peer")));
        QVERIFY(own.ready() && peer.ready());
        const QByteArray *fixture = hasFile ? &contents : nullptr;

        // Both builds read the user's file alike.
        QVERIFY(own.place(fixture) && peer.place(fixture));
        QCOMPARE(peer.run(QStringLiteral("dump")), own.run(QStringLiteral("dump")));

        // Each build writes the same bytes from it.
        QCOMPARE(own.run(QStringLiteral("resave")), QByteArray());
        QCOMPARE(peer.run(QStringLiteral("resave")), QByteArray());
        const QByteArray ownWritten = own.ini();
        const QByteArray peerWritten = peer.ini();
        QCOMPARE(peerWritten, ownWritten);

        // This build's file, read and written by the other build, and the other way round.
        QVERIFY(own.place(&peerWritten) && peer.place(&ownWritten));
        QCOMPARE(peer.run(QStringLiteral("dump")), own.run(QStringLiteral("dump")));
        QCOMPARE(own.run(QStringLiteral("resave")), QByteArray());
        QCOMPARE(peer.run(QStringLiteral("resave")), QByteArray());
        QCOMPARE(own.ini(), peerWritten);
        QCOMPARE(peer.ini(), ownWritten);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestIniCrossBuild)
#include "tst_it_inicrossbuild.moc"
