// The real program against the simulator while something other than a lock file sits where the port's
// lock file belongs (run as root, as an attacker would want it): a link to a file of the user's, a link
// to a stale lock, a directory, a FIFO. The program neither follows nor removes it, says what it is
// in the link's line, keeps running, and takes the port once the path is clear.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "device/link/clinkproblem.h"
#include "support/portablecopy.h"
#include "tools/boxsim/boxsimprocess.h"

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lock path the serial layer uses for a pty: /dev/pts/7 -> <lock directory>/LCK..pts_7.
QString lockPathOf(const QString &port)
{
    QString name = port.mid(int(qstrlen("/dev/")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QFileInfo(QStringLiteral("/var/lock")).canonicalFilePath() + QStringLiteral("/LCK..") + name;
}

bool clear(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || QDir().rmdir(path);
}
} // namespace

class TestItPortLockFiles : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void plantedLockPathIsLeftAlone_data();
    void plantedLockPathIsLeftAlone();

private:
    QString m_planted;
};

void TestItPortLockFiles::cleanup()
{
    if (!m_planted.isEmpty())
        clear(m_planted);
    m_planted.clear();
}

void TestItPortLockFiles::plantedLockPathIsLeftAlone_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QByteArray>("targetText"); // %1: the pid of a process that is gone
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("link to a recent file") << "link" << QByteArray("chapter 1\n") << QByteArray("a symbolic link");
    QTest::newRow("link to a stale lock") << "link" << QByteArray("%1\nminicom\n") << QByteArray("a symbolic link");
    QTest::newRow("directory") << "dir" << QByteArray() << QByteArray("a directory");
    QTest::newRow("FIFO") << "fifo" << QByteArray() << QByteArray("a special file");
}

void TestItPortLockFiles::plantedLockPathIsLeftAlone()
{
    QFETCH(QString, planted);
    QFETCH(QByteArray, targetText);
    QFETCH(QByteArray, says);
    if (::geteuid() != 0)
        QSKIP("plants files in the system's lock directory, as root would");

    BoxSimProcess sim({"--model", "sw408k"});
    sim.useDeviceName();
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = portableCopy(dir, simulatorIni(sim));
    QVERIFY(!exe.isEmpty());
    const QString lockPath = lockPathOf(sim.portName());
    QVERIFY2(!QFileInfo::exists(lockPath) && !QFileInfo(lockPath).isSymLink(), qPrintable(lockPath));

    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId(); // a finished QProcess answers 0
    QVERIFY(gone.waitForFinished(10000));
    const QString target = dir.filePath(QStringLiteral("thesis.txt"));
    const QByteArray text = QByteArray(targetText).replace("%1", QByteArray::number(gonePid));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QByteArray path = QFile::encodeName(lockPath);
    m_planted = lockPath;
    if (planted == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
    else if (planted == QLatin1String("dir"))
        QVERIFY(QDir().mkdir(lockPath));
    else
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    struct stat before;
    QCOMPARE(::lstat(path.constData(), &before), 0);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(exe, QStringList());
    QVERIFY(app.waitForStarted(10000));
    auto stop = qScopeGuard([&app]() { stopProcess(app, 10000); });

    const QString log = dir.filePath(QStringLiteral("VorlaneRemoteControl0.txt"));
    const QByteArray line = "CVorlaneRemoteControl - Ligacao perdida [" + sim.portName().toUtf8() + "]: " + path +
                            " is " + says + ", not a lock file: left alone; nova tentativa a cada";
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(log).contains(line), readFile(log).right(2000).constData(), 20000);
    // Past the next try (every 2 s): still nothing removed, nothing followed.
    QTest::qWait(2500);
    QCOMPARE(app.state(), QProcess::Running);
    struct stat after;
    QCOMPARE(::lstat(path.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(readFile(target), text);
    QCOMPARE(readFile(log).count(line), 1);
    QVERIFY(sim.received().isEmpty());

    // Cleared, the port is the program's again.
    QVERIFY(clear(lockPath));
    m_planted.clear();
    QVERIFY(sim.waitForReceived("K0\r\n", 30000, 3));
    QCOMPARE(CLinkProblem::findLockFile(sim.portName()).pid, app.processId());
}

QTEST_GUILESS_MAIN(TestItPortLockFiles)
#include "tst_it_portlockfiles.moc"
