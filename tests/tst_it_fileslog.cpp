// The log's file goes away under it while the program runs: deleted, or its directory replaced by
// something it cannot write into (the tests run as root, so permissions would not stop a write;
// the directory is moved away and a plain file put in its place). Logging must go on without a
// crash, the console must still get every message, and once a directory is usable again the next
// file switch must start writing again.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "app/cconsolewriter.h"
#include "app/clog.h"
#include "app/messagehandler.h"

namespace {

const QString Base = QStringLiteral("VorlaneRemoteControl");

// A console that can be read back.
class Console
{
public:
    Console() : m_file(std::tmpfile()), m_writer(fileno(m_file)) {}
    ~Console()
    {
        if (m_file)
            std::fclose(m_file);
    }
    CConsoleWriter &writer() { return m_writer; }
    QByteArray contents() const
    {
        std::fflush(m_file);
        const long end = std::ftell(m_file);
        QByteArray bytes(int(end), '\0');
        std::rewind(m_file);
        const size_t n = std::fread(bytes.data(), 1, size_t(end), m_file);
        std::fseek(m_file, 0, SEEK_END);
        bytes.resize(int(n));
        return bytes;
    }

private:
    FILE *m_file;
    CConsoleWriter m_writer;
};

QByteArray fileContents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of the given size without writing its bytes: the log continues a file found at start
// from its size, so this brings the next file switch within reach.
bool makeFileOfSize(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

} // namespace

class TestItFilesLog : public QObject
{
    Q_OBJECT

private slots:
    void deletedFile();
    void directoryReplacedThenBack();
};

void TestItFilesLog::deletedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 2000 characters of room in file 0.
    QVERIFY(makeFileOfSize(dir.filePath(Base + QStringLiteral("0.txt")), CLog::SizeLimit - 2000));
    CLog log(Base, dir.path());
    QCOMPARE(log.fileNumber(), 0);
    Console console;

    routeMessage(log, console.writer(), QStringLiteral("before the delete"));
    QVERIFY(QFile::remove(dir.filePath(Base + QStringLiteral("0.txt"))));
    routeMessage(log, console.writer(), QStringLiteral("after the delete"));
    // This line crosses the limit: the log switches to file 1, which it creates afresh.
    routeMessage(log, console.writer(), QString(3000, QLatin1Char('x')));
    routeMessage(log, console.writer(), QStringLiteral("in the next file"));

    QCOMPARE(console.contents(), QByteArray("before the delete\nafter the delete\n") + QByteArray(3000, 'x') +
                                     QByteArray("\nin the next file\n"));
    QCOMPARE(log.fileNumber(), 1);
    const QByteArray next = fileContents(dir.filePath(Base + QStringLiteral("1.txt")));
    QVERIFY2(next.contains(" - in the next file\n"), next.right(200).constData());
    QVERIFY(next.contains(QByteArray(3000, 'x')));
}

void TestItFilesLog::directoryReplacedThenBack()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString logDir = root.filePath(QStringLiteral("logs"));
    const QString movedDir = root.filePath(QStringLiteral("logs.moved"));
    QVERIFY(QDir().mkpath(logDir));
    QVERIFY(makeFileOfSize(logDir + QLatin1Char('/') + Base + QStringLiteral("0.txt"), CLog::SizeLimit - 2000));
    CLog log(Base, logDir);
    Console console;
    QByteArray expectedConsole;
    auto send = [&](const QString &text) {
        routeMessage(log, console.writer(), text);
        expectedConsole += text.toUtf8() + '\n';
    };

    send(QStringLiteral("while the directory is there"));

    // The directory goes away and a plain file takes its name: nothing can be created in it.
    QVERIFY(QDir().rename(logDir, movedDir));
    {
        QFile blocker(logDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    send(QStringLiteral("into the open file, now elsewhere"));
    // The switch to file 1 fails to open it; the lines go nowhere but the console.
    send(QString(3000, QLatin1Char('y')));
    QCOMPARE(log.fileNumber(), 1);
    for (int i = 0; i < 5; ++i)
        send(QStringLiteral("no file %1").arg(i));

    // The open file was still written after its directory moved.
    const QByteArray first = fileContents(movedDir + QLatin1Char('/') + Base + QStringLiteral("0.txt"));
    QVERIFY(first.contains(" - while the directory is there\n"));
    QVERIFY(first.contains(" - into the open file, now elsewhere\n"));

    // The directory comes back; the next switch (after another full file's worth) opens file 2 there.
    QVERIFY(QFile::remove(logDir));
    QVERIFY(QDir().mkpath(logDir));
    const QString chunk(1000000, QLatin1Char('z'));
    for (quint32 written = 0; log.fileNumber() == 1 && written < 2 * CLog::SizeLimit; written += quint32(chunk.size()))
        send(chunk);
    QCOMPARE(log.fileNumber(), 2);
    send(QStringLiteral("logging again"));
    const QByteArray resumed = fileContents(logDir + QLatin1Char('/') + Base + QStringLiteral("2.txt"));
    QVERIFY2(resumed.endsWith(" - logging again\n"), resumed.right(100).constData());
    QVERIFY(!QFile::exists(logDir + QLatin1Char('/') + Base + QStringLiteral("1.txt")));

    QVERIFY(console.contents() == expectedConsole);
}

QTEST_GUILESS_MAIN(TestItFilesLog)
#include "tst_it_fileslog.moc"
