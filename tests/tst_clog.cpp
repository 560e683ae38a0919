/*
 * Tests a log that writes stamped lines to numbered text files and moves to the next number when a
 * size limit is passed. CLog picks its file in the constructor, so the cases about that choice lay
 * out files first, then write lines and read the files back from disk. init() empties the shared
 * directory before each row, so numbering starts afresh. Other cases cover lines held back for one
 * thread, two threads writing at once, the time stamp compared with QDateTime, names occupied by
 * something other than a regular file, and messages routed to log and console together.
 */
#include "app/cconsolewriter.h"
#include "app/clog.h"
#include "app/messagehandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

class TestCLog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Has to spell the name as CLog builds it from base name and directory: the plain number
    // without padding, so 7 gives VorlaneRemoteControl7.txt.
    QString path(int n) const { return m_dir.path() + QStringLiteral("/VorlaneRemoteControl%1.txt").arg(n); }

    // A QVERIFY that fails in here returns only from this helper: the test is marked as failed,
    // but its caller runs on.
    void makeFile(int n, qint64 size)
    {
        QFile f(path(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size)); // sparse: no 40 MB written
    }

    // A missing file gives the same empty result as an empty one; where the difference matters,
    // ask QFile::exists().
    QByteArray contents(int n) const
    {
        QFile f(path(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QList<QByteArray> lines(int n) const
    {
        // A final newline leaves one empty piece behind it: "a\nb\n" splits into a, b and an empty
        // one, and only that last piece is dropped. An empty file ends up as an empty list in the
        // same way.
        QList<QByteArray> result = contents(n).split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private slots:
    void init()
    {
        QDir dir(m_dir.path());
        // Without QDir::System the listing would leave out FIFOs and links whose target is gone,
        // and those from leavesNonRegularFilesAlone() would occupy names in the next row.
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // remove() deletes a link itself and not its target, and fails on a directory, which
            // rmdir() then takes if it is empty.
            if (!dir.remove(name))
                dir.rmdir(name);
        }
    }

    void choosesFileAtStart_data()
    {
        QTest::addColumn<QList<qint64>>("sizes"); // -1: file absent
        QTest::addColumn<int>("expectedNumber");
        QTest::addColumn<qint64>("expectedCount");

        // One byte over the limit is what makes a file full; at exactly SizeLimit it is still
        // continued.
        const qint64 full = qint64(CLog::SizeLimit) + 1;
        QTest::newRow("no file") << QList<qint64>{} << 0 << qint64(0);
        QTest::newRow("small file 0 is continued") << QList<qint64>{1234} << 0 << qint64(1234);
        // Files 0 to 3 are full and 4 is absent, so 4 is created with a count of 0, and the usable
        // file 5 with its 10 bytes is never reached.
        QTest::newRow("first gap wins") << QList<qint64>{full, full, full, full, -1, 10} << 4 << qint64(0);
        QTest::newRow("exactly at the limit is continued")
            << QList<qint64>{full, full, full, full, full, full, qint64(CLog::SizeLimit)} << 6
            << qint64(CLog::SizeLimit);
    }

    void choosesFileAtStart()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(int, expectedNumber);
        QFETCH(qint64, expectedCount);
        // The position in the list is the file number; a -1 leaves a gap there.
        for (int n = 0; n < sizes.size(); ++n) {
            if (sizes[n] >= 0)
                makeFile(n, sizes[n]);
        }
        // The files must be in place by now, since the constructor chooses the number and starts
        // its count from the size of the file it continues.
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        QCOMPARE(log.fileNumber(), expectedNumber);
        QCOMPARE(qint64(log.charactersWritten()), expectedCount);
        QVERIFY(QFile::exists(path(expectedNumber)));
    }

    void fileAtLimitSwitchesOnNextLine()
    {
        const qint64 full = qint64(CLog::SizeLimit) + 1;
        for (int n = 0; n < 6; ++n)
            makeFile(n, full);
        // Filled to the last permitted byte: the constructor still takes it, but any line at all
        // goes over the limit.
        makeFile(6, CLog::SizeLimit);
        // Old contents under the next number show whether the switch empties the file or appends
        // to it.
        QFile stale(path(7));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old contents of file 7\n");
        stale.close();

        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        QCOMPARE(log.fileNumber(), 6);
        // The limit is checked with the new line included and before it is written, so the line
        // lands in file 7 and file 6 does not grow.
        log.write("first line");
        QCOMPARE(log.fileNumber(), 7);
        QCOMPARE(QFileInfo(path(6)).size(), qint64(CLog::SizeLimit)); // untouched
        const QList<QByteArray> l = lines(7);
        QCOMPARE(l.size(), 1); // emptied first, then the switching line
        QVERIFY(l.first().endsWith(" - first line"));
        QCOMPARE(log.charactersWritten(), quint32(0)); // the switching line is not counted
    }

    void allFullStartsOverAtZero()
    {
        for (int n = 0; n < CLog::FileCount; ++n)
            makeFile(n, qint64(CLog::SizeLimit) + 1);
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        // With no file left to continue, the log falls back to 0 and empties it, which the count
        // of 0 and the single line below confirm.
        QCOMPARE(log.fileNumber(), 0);
        QCOMPARE(log.charactersWritten(), quint32(0));
        log.write("hello");
        QCOMPARE(lines(0).size(), 1);
        // Only the file taken is emptied; its neighbour stays full.
        QCOMPARE(QFileInfo(path(1)).size(), qint64(CLog::SizeLimit) + 1);
    }

    void wrapsFrom39ToZero()
    {
        for (int n = 0; n < 39; ++n)
            makeFile(n, qint64(CLog::SizeLimit) + 1);
        // 39 is the last number, so the file after it is 0, which loses its old contents like any
        // other file switched to.
        makeFile(39, CLog::SizeLimit);
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        QCOMPARE(log.fileNumber(), 39);
        log.write("wrapped");
        QCOMPARE(log.fileNumber(), 0);
        const QList<QByteArray> l = lines(0);
        QCOMPARE(l.size(), 1);
        QVERIFY(l.first().endsWith(" - wrapped"));
    }

    // Held lines reach the file together on flush(), in their order and byte for byte as written at
    // once; another thread's line, a file switch and a full hold buffer write them first.
    void heldLinesKeepTheirBytesAndOrder()
    {
        // Writes the same texts without holding them, under its own base name, as the pattern for
        // what the held lines must become.
        CLog direct(QStringLiteral("Direct"), m_dir.path());
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        log.holdLinesOfThisThread();
        // The byte 0xEA lies outside ASCII, so a hold buffer that treated such text differently
        // from a direct write would show up in the comparison.
        for (const char *text : {"one", "two", "tr\xeas"}) {
            log.write(text);
            direct.write(text);
        }
        QCOMPARE(contents(0), QByteArray());
        QVERIFY(log.heldBytes() > 0);
        log.flush();
        QCOMPARE(log.heldBytes(), 0);
        const auto withoutStamp = [](const QList<QByteArray> &lines) {
            QList<QByteArray> texts;
            // Date and time fill columns 0 to 18 and the first separator starts at 19, so a search
            // from 24 passes over it. The part cut off holds the milliseconds, which may differ
            // between the two logs.
            for (const QByteArray &line : lines)
                texts << line.mid(line.indexOf(" - ", 24) + 3); // after the stamp and the thread
            return texts;
        };
        QFile directFile(m_dir.path() + QStringLiteral("/Direct0.txt"));
        QVERIFY(directFile.open(QIODevice::ReadOnly));
        QList<QByteArray> directLines = directFile.readAll().split('\n');
        // The newline at the end of the file leaves an empty last piece, which lines() drops for
        // the other log.
        directLines.removeLast();
        QCOMPARE(withoutStamp(lines(0)), withoutStamp(directLines));

        log.write("held before the other thread's");
        // Holding covers only the thread that asked for it: this line goes to the file at once and
        // must push out the one held before it.
        QThread *other = QThread::create([&log]() { log.write("from another thread"); });
        other->start();
        QVERIFY(other->wait(10000));
        delete other;
        QCOMPARE(log.heldBytes(), 0);
        QList<QByteArray> l = lines(0);
        QCOMPARE(l.size(), 5);
        QVERIFY(l.at(3).endsWith(" - held before the other thread's"));
        QVERIFY(l.at(4).endsWith(" - from another thread"));

        const QByteArray long80(80, 'x');
        int written = 0;
        // A line here takes between 110 and 140 bytes with its stamp, thread and newline. Stopping
        // once 200 bytes or fewer are free means the loop itself never fills the buffer, while the
        // two lines after it cannot both fit.
        while (log.heldBytes() + 200 < CLog::HoldBytes) {
            log.write(long80.constData());
            ++written;
        }
        QCOMPARE(lines(0).size(), 5);
        log.write(long80.constData());
        log.write(long80.constData());
        // A lower bound, since it is left open how many of the last two lines are still held;
        // after flush() the count is exact.
        QVERIFY(lines(0).size() >= 5 + written); // the buffer full: written without a flush
        log.flush();
        QCOMPARE(lines(0).size(), 5 + written + 2);
    }

    void heldLinesGoToTheFileTheyWereWrittenFor()
    {
        // With 100 bytes left, the first line of some 60 bytes fits, while the second has 120
        // characters of text alone and must cross the limit.
        makeFile(0, qint64(CLog::SizeLimit) - 100);
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        log.holdLinesOfThisThread();
        log.write("still file 0");
        log.write(QByteArray(120, 'y').constData()); // crosses the limit: file 1
        QCOMPARE(log.fileNumber(), 1);
        // The held line has to be written before the switch, otherwise it would end up in file 1.
        QVERIFY(contents(0).endsWith(" - still file 0\n"));
        // The line that caused the switch is held as well, so file 1 has no contents until
        // flush().
        QCOMPARE(contents(1), QByteArray());
        log.flush();
        QCOMPARE(lines(1).size(), 1);
        QVERIFY(lines(1).first().endsWith(QByteArray(120, 'y')));
    }

    void lineFormat()
    {
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        // A null pointer is accepted and gives the same line as an empty string: stamp, thread and
        // separator with nothing after them.
        log.write(nullptr);
        log.write("");
        log.write("text");
        const QList<QByteArray> l = lines(0);
        QCOMPARE(l.size(), 3);
        // The thread field is the address of the QThread object as a decimal number, not a thread
        // id of the system.
        const QByteArray thread = QByteArray::number(reinterpret_cast<qintptr>(QThread::currentThread()));
        // "dd/MM/yyyy hh:mm:ss - <ms> - <thread> - <text>"
        const QRegularExpression re(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d - \\d+ - ") +
                                    QString::fromLatin1(thread) + QStringLiteral(" - (.*)$"));
        for (int i = 0; i < 2; ++i) {
            const QRegularExpressionMatch m = re.match(QString::fromUtf8(l[i]));
            QVERIFY2(m.hasMatch(), l[i].constData());
            QCOMPARE(m.captured(1), QString());
        }
        QVERIFY(re.match(QString::fromUtf8(l[2])).captured(1) == QLatin1String("text"));
        // The count grows by the characters of each line, without the newline.
        QCOMPARE(log.charactersWritten(), quint32(l[0].size() + l[1].size() + l[2].size()));
    }

    void encodings()
    {
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        QTemporaryFile consoleFile;
        QVERIFY(consoleFile.open());
        // A second handle on the same file plays the console, so consoleFile keeps its own read
        // position at the start and readAll() returns all that was written.
        FILE *console = std::fopen(QFile::encodeName(consoleFile.fileName()).constData(), "w");
        QVERIFY(console);
        CConsoleWriter consoleWriter(fileno(console));
        const QString latin = QStringLiteral("Ant\u00e9na ser\u00e1");
        // Latin-1 has the accented letters of the first text but no euro sign. The log therefore
        // keeps the first as UTF-8 and puts a question mark for the euro, while the console gets
        // both texts unchanged.
        const QString euro = QStringLiteral("price \u20ac 5");
        routeMessage(log, consoleWriter, latin);
        routeMessage(log, consoleWriter, euro);
        std::fclose(console);

        const QList<QByteArray> l = lines(0);
        QCOMPARE(l.size(), 2);
        QVERIFY(l[0].endsWith(" - " + latin.toUtf8()));
        QVERIFY(l[1].endsWith(" - price ? 5"));
        QCOMPARE(consoleFile.readAll(), latin.toUtf8() + '\n' + euro.toUtf8() + '\n');
    }

    void twoThreadsKeepLinesWhole()
    {
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        const int perThread = 2000;
        // perThread is a constant with a known value, so the lambda may use it without capturing
        // it. A line is one letter 200 times over, so two lines that got mixed end in neither
        // pattern.
        auto writer = [&log](char tag) {
            const QByteArray text = QByteArray(200, tag);
            for (int i = 0; i < perThread; ++i)
                log.write(text.constData());
        };
        QThread *a = QThread::create(writer, 'a');
        QThread *b = QThread::create(writer, 'b');
        a->start();
        b->start();
        QVERIFY(a->wait(60000));
        QVERIFY(b->wait(60000));
        delete a;
        delete b;
        const QList<QByteArray> l = lines(0);
        QCOMPARE(l.size(), 2 * perThread);
        int as = 0;
        for (const QByteArray &line : l) {
            const bool isA = line.endsWith(" - " + QByteArray(200, 'a'));
            const bool isB = line.endsWith(" - " + QByteArray(200, 'b'));
            QVERIFY2(isA || isB, line.constData());
            as += isA;
        }
        // The file has 4000 lines and each was found to be a or b, so 2000 of one leaves 2000 of
        // the other.
        QCOMPARE(as, perThread);
    }

    void timeStampMatchesQDateTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("instants"); // UTC, in the order the log sees them
        // Around each zone's change of offset, milliseconds with and without leading zeros.
        QTest::newRow("Berlin, summer time begins")
            << QByteArray("Europe/Berlin")
            << QStringList{"2026-03-29T00:44:59.005Z", "2026-03-29T00:59:59.999Z", "2026-03-29T01:00:00.000Z",
                           "2026-03-29T01:00:00.045Z", "2026-03-29T13:30:00.120Z"};
        // At 06:00 UTC the local clock goes from 01:59:59 back to 01:00:00, so the stamps run
        // backwards while the instants run on.
        QTest::newRow("New York, summer time ends")
            << QByteArray("America/New_York")
            << QStringList{"2026-11-01T05:59:59.999Z", "2026-11-01T06:00:00.001Z", "2026-11-01T06:15:00.500Z"};
        // At 15:00 UTC the clock goes back by only 30 minutes, from 02:00 to 01:30, so an offset
        // counted in whole hours fails.
        QTest::newRow("Lord Howe, half-hour change")
            << QByteArray("Australia/Lord_Howe") << QStringList{"2026-04-04T14:59:59.900Z", "2026-04-04T15:00:00.010Z"};
        // With an offset of 5:45, 18:15 UTC is midnight: both day and year change in the middle of
        // a UTC hour.
        QTest::newRow("Kathmandu, quarter-hour offset")
            << QByteArray("Asia/Kathmandu") << QStringList{"2026-12-31T18:14:59.999Z", "2026-12-31T18:15:00.000Z"};
        // The first instant is -1 ms, which must round down to the last second of 1969 and not
        // towards zero. 2000 and 2400 are leap years, 2100 is not.
        QTest::newRow("calendar: leap days, turns of year and century, single digits")
            << QByteArray("UTC")
            << QStringList{"1969-12-31T23:59:59.999Z", "1970-01-01T00:00:00.000Z", "1999-12-31T23:59:59.090Z",
                           "2000-02-29T12:00:00.007Z", "2024-02-29T00:00:00.100Z", "2026-09-09T09:09:09.011Z",
                           "2100-03-01T00:00:00.010Z", "2400-02-29T23:00:00.555Z"};
        // 01:30 UTC is 03:30 in summer time and 00:30 UTC is 01:30 before it, so an offset
        // remembered from the previous call is wrong for the next one in both directions.
        QTest::newRow("clock set back an hour")
            << QByteArray("Europe/Berlin")
            << QStringList{"2026-03-29T01:30:00.000Z", "2026-03-29T00:30:00.000Z", "2026-03-29T01:30:00.000Z"};
    }

    void timeStampMatchesQDateTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, instants);
        const QByteArray oldZone = qgetenv("TZ");
        // Set before the log is made; tzset() then has the C library read it, so log and QDateTime
        // work in the same zone.
        qputenv("TZ", zone);
        tzset();
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        for (const QString &instant : instants) {
            const qint64 ms = QDateTime::fromString(instant, Qt::ISODateWithMs).toMSecsSinceEpoch();
            // QDateTime reads zzzz as zzz followed by z, so the milliseconds appear in two forms
            // in a row, and the log has to reproduce both.
            QCOMPARE(log.timeStamp(ms),
                     QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss - zzzz - ")));
        }
        // A null value means TZ was not set, which differs from set but empty: the C library takes
        // an empty TZ as UTC.
        if (oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldZone);
        tzset();
    }

    void leavesNonRegularFilesAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a file elsewhere") << "link";
        QTest::newRow("link to a device") << "device";
        QTest::newRow("directory") << "dir";
    }

    // In place of file 0 at start, and of the next file at a switch: never opened, written or removed.
    void leavesNonRegularFilesAlone()
    {
        QFETCH(QString, kind);
        // Lies outside the log directory, so anything written through the link shows up in
        // other.txt, which is read again at the end.
        QTemporaryDir elsewhere;
        const QString other = elsewhere.filePath(QStringLiteral("other.txt"));
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not the log\n");
        f.close();
        // Puts an object of this row's kind under the name of file n and returns whether that
        // worked.
        auto occupy = [&](int n) {
            const QByteArray name = QFile::encodeName(path(n));
            if (kind == QLatin1String("fifo"))
                return ::mkfifo(name.constData(), 0600) == 0;
            if (kind == QLatin1String("link"))
                return ::symlink(QFile::encodeName(other).constData(), name.constData()) == 0;
            if (kind == QLatin1String("device"))
                return ::symlink("/dev/null", name.constData()) == 0;
            return QDir().mkdir(path(n));
        };
        // lstat() looks at the name itself and does not follow it, so a link replaced by a regular
        // file counts as changed. Both link kinds end in the last return.
        auto unchanged = [&](int n) {
            struct stat st;
            if (::lstat(QFile::encodeName(path(n)).constData(), &st) != 0)
                return false;
            if (kind == QLatin1String("fifo"))
                return S_ISFIFO(st.st_mode);
            if (kind == QLatin1String("dir"))
                return S_ISDIR(st.st_mode);
            return S_ISLNK(st.st_mode);
        };

        QVERIFY(occupy(0));
        {
            // This log is closed at the end of the block, before file 1 is removed and laid out
            // anew.
            CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
            QCOMPARE(log.fileNumber(), 1); // the next name is used
            log.write("into file 1");
            QVERIFY(log.openProblem().isEmpty());
        }
        QVERIFY(unchanged(0));
        QCOMPARE(lines(1).size(), 1);

        // File 2 is taken when file 1 fills: the switch leaves it alone and the lines go nowhere.
        QVERIFY(QFile::remove(path(1)));
        // Ten bytes are less than the stamp alone, so the first line already forces the switch to
        // file 2.
        makeFile(1, qint64(CLog::SizeLimit) - 10);
        QVERIFY(occupy(2));
        CLog log(QStringLiteral("VorlaneRemoteControl"), m_dir.path());
        QCOMPARE(log.fileNumber(), 1);
        log.write("crosses the limit");
        log.write("and one more");
        // Unlike the start, a switch does not look for the next usable name: the number stays at
        // 2, and openProblem() tells why nothing is written.
        QCOMPARE(log.fileNumber(), 2);
        QVERIFY2(log.openProblem().contains(QLatin1String("is not a regular file")), qPrintable(log.openProblem()));
        QVERIFY(unchanged(2));
        QFile otherAfter(other);
        QVERIFY(otherAfter.open(QIODevice::ReadOnly));
        QCOMPARE(otherAfter.readAll(), QByteArray("not the log\n"));
    }

    void unopenableDirectoryKeepsRunning()
    {
        // A directory below a regular file can never be created, not even by root.
        QFile blocker(m_dir.path() + QStringLiteral("/plainfile"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString dir = blocker.fileName() + QStringLiteral("/logs");
        // The constructor cannot create this directory and must still leave a log that accepts
        // lines.
        CLog log(QStringLiteral("VorlaneRemoteControl"), dir);
        QTemporaryFile consoleFile;
        QVERIFY(consoleFile.open());
        FILE *console = std::fopen(QFile::encodeName(consoleFile.fileName()).constData(), "w");
        QVERIFY(console);
        CConsoleWriter consoleWriter(fileno(console));
        routeMessage(log, consoleWriter, QStringLiteral("still here"));
        routeMessage(log, consoleWriter, QStringLiteral("and here"));
        std::fclose(console);
        // The console has to get both lines although the log has no file to write to.
        QCOMPARE(consoleFile.readAll(), QByteArray("still here\nand here\n"));
        QVERIFY(log.charactersWritten() > 0); // lines are still counted
        QVERIFY(!QFile::exists(dir + QStringLiteral("/VorlaneRemoteControl0.txt")));
    }
};

QTEST_GUILESS_MAIN(TestCLog)
#include "tst_clog.moc"
