// The console copy of the log never waits for a reader: a pipe or terminal nobody reads fills, and
// the writer goes on at once, queueing what it can and counting what it drops.
#include "app/cconsolewriter.h"

#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {
// Reads what is there now, without waiting.
QByteArray drain(int fd)
{
    QByteArray all;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, int(n));
    }
    ::fcntl(fd, F_SETFL, flags);
    return all;
}

QByteArray lineFor(int i)
{
    return "line " + QByteArray::number(i) + ' ' + QByteArray(60, 'x');
}
} // namespace

class TestCConsoleWriter : public QObject
{
    Q_OBJECT

private slots:
    void unreadConsoleNeverBlocks_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("pipe") << false;
        QTest::newRow("pseudo-terminal") << true;
    }

    void unreadConsoleNeverBlocks()
    {
        QFETCH(bool, terminal);
        int readEnd = -1;
        int writeEnd = -1;
        if (terminal) {
            QCOMPARE(::openpty(&readEnd, &writeEnd, nullptr, nullptr, nullptr), 0);
            struct termios raw;
            QCOMPARE(::tcgetattr(writeEnd, &raw), 0);
            ::cfmakeraw(&raw); // the bytes as written: no LF to CR LF
            QCOMPARE(::tcsetattr(writeEnd, TCSANOW, &raw), 0);
        } else {
            int fds[2];
            QCOMPARE(::pipe(fds), 0);
            readEnd = fds[0];
            writeEnd = fds[1];
        }
        const int total = 20000; // far more than any pipe or terminal buffer holds
        std::atomic<int> written{0};
        CConsoleWriter writer(writeEnd);
        // In a thread of its own, so that a write that blocks fails the test instead of hanging it.
        QThread *thread = QThread::create([&]() {
            for (int i = 0; i < total; ++i) {
                writer.writeLine(lineFor(i));
                ++written;
            }
        });
        thread->start();
        QTRY_COMPARE_WITH_TIMEOUT(written.load(), total, 60000);
        QVERIFY(thread->wait(10000));
        delete thread;
        QVERIFY(writer.droppedLines() > 0);
        QVERIFY(writer.queuedBytes() <= CConsoleWriter::QueueBytes);
        // The inherited descriptor itself stays blocking: the writer's own one is non-blocking.
        QCOMPARE(::fcntl(writeEnd, F_GETFL) & O_NONBLOCK, 0);

        // The reader comes back: the queue drains, then one line tells how many did not fit. The writer
        // looks at its queue when a line comes: the line that finds it empty is the one after the notice.
        QByteArray seen;
        qint64 dropped = -1;
        int trigger = -1;
        for (int round = 0; round < 5000; ++round) {
            ::usleep(1000); // a terminal passes the bytes on a moment after they are read
            seen += drain(readEnd);
            if (trigger >= 0 && seen.contains("\nafter " + QByteArray::number(trigger) + '\n'))
                break;
            const qint64 before = writer.droppedLines();
            writer.writeLine("after " + QByteArray::number(round));
            if (trigger < 0 && writer.droppedLines() == 0) {
                trigger = round;
                dropped = before;
            }
        }
        QVERIFY(trigger >= 0);
        QVERIFY(dropped > 0);
        const QList<QByteArray> lines = seen.split('\n');
        int notice = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith("VorlaneRemoteControl - the console did not keep up: ")) {
                QCOMPARE(notice, -1); // once
                notice = i;
            }
        }
        QVERIFY2(notice > 0, seen.right(500).constData());
        const QByteArray expectedNotice =
            "VorlaneRemoteControl - the console did not keep up: " + QByteArray::number(dropped) +
            " lines not shown here (the log file has them all)";
        // The lines before the notice are whole and in order; the dropped ones are exactly the gap.
        int next = 0;
        int shown = 0;
        for (int i = 0; i < notice; ++i) {
            const QByteArray &l = lines[i];
            QVERIFY2(l.startsWith("line ") || l.startsWith("after "), l.constData());
            if (l.startsWith("line ")) {
                const int n = l.mid(5, l.indexOf(' ', 5) - 5).toInt();
                QVERIFY(n >= next);
                QCOMPARE(l, lineFor(n));
                next = n + 1;
            }
            ++shown;
        }
        QCOMPARE(shown + dropped, qint64(total + trigger));
        QCOMPARE(lines[notice + 1], "after " + QByteArray::number(trigger));
        QCOMPARE(lines[notice], expectedNotice);
        QCOMPARE(writer.droppedLines(), 0);
        ::close(readEnd);
        ::close(writeEnd);
    }

    void fileGetsEveryLine()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        {
            CConsoleWriter writer(file.handle());
            for (int i = 0; i < 5000; ++i)
                writer.writeLine(lineFor(i));
            QCOMPARE(writer.droppedLines(), 0);
        }
        QByteArray expected;
        for (int i = 0; i < 5000; ++i)
            expected += lineFor(i) + '\n';
        file.seek(0);
        QCOMPARE(file.readAll(), expected);
    }

    // Held lines wait for flush() and then go out in their order; another thread's line takes them
    // along, and a queue that would overflow writes them instead of dropping any.
    void heldLinesWaitForFlush()
    {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        CConsoleWriter writer(fds[1]);
        writer.holdLinesOfThisThread();
        writer.writeLine("one");
        writer.writeLine("two");
        QCOMPARE(drain(fds[0]), QByteArray());
        writer.flush();
        QCOMPARE(drain(fds[0]), QByteArray("one\ntwo\n"));

        writer.writeLine("held");
        QThread *other = QThread::create([&writer]() { writer.writeLine("other thread"); });
        other->start();
        QVERIFY(other->wait(10000));
        delete other;
        QCOMPARE(drain(fds[0]), QByteArray("held\nother thread\n"));

        QByteArray expected;
        for (int i = 0; i < 2 * CConsoleWriter::QueueBytes / 60; ++i) {
            writer.writeLine(lineFor(i));
            expected += lineFor(i) + '\n';
            if (i % 50 == 0)
                expected.remove(0, drain(fds[0]).size()); // a reader that keeps up
        }
        writer.flush();
        QCOMPARE(drain(fds[0]), expected);
        QCOMPARE(writer.droppedLines(), 0);
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // A console on /dev/null (as a launcher starts the program) is never written, nor are its lines
    // kept; any other console keeps the held lines for its flush.
    void nullConsoleTakesNoLines_data()
    {
        QTest::addColumn<bool>("null");
        QTest::newRow("/dev/null") << true;
        QTest::newRow("a pipe") << false;
    }

    void nullConsoleTakesNoLines()
    {
        QFETCH(bool, null);
        int fds[2] = {-1, -1};
        if (null)
            fds[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        else
            QCOMPARE(::pipe(fds), 0);
        QVERIFY(fds[1] >= 0);
        {
            CConsoleWriter writer(fds[1]);
            writer.holdLinesOfThisThread();
            writer.writeLine("one");
            writer.writeLine("two");
            QCOMPARE(writer.queuedBytes(), null ? 0 : 8);
            writer.flush();
            QCOMPARE(writer.queuedBytes(), 0);
            QCOMPARE(writer.droppedLines(), 0);
        }
        if (!null) {
            QCOMPARE(drain(fds[0]), QByteArray("one\ntwo\n"));
            ::close(fds[0]);
        }
        ::close(fds[1]);
    }

    void goneReaderCostsOnlyTheLines()
    {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        std::signal(SIGPIPE, SIG_IGN);
        CConsoleWriter writer(fds[1]);
        for (int i = 0; i < 100; ++i)
            writer.writeLine(lineFor(i));
        QCOMPARE(writer.queuedBytes(), 0);
        ::close(fds[1]);
    }
};

QTEST_GUILESS_MAIN(TestCConsoleWriter)
#include "tst_cconsolewriter.moc"
