// The window's size store: a drag's many sizes reach the file as one write after the quiet period,
// one write runs at a time, and a write still running is waited for before the next load or save.

#include "config/csettingsrecord.h"
#include "mainwindow/cwindowsizestore.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A writer that records every write; the first one can be held until released.
struct RecordingWriter
{
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    int calls = 0;
    QList<CWindowSizeStore::Sizes> writes;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    CWindowSizeStore::Writer writer()
    {
        return [this](const CWindowSizeStore::Sizes &sizes) {
            const int now = ++running;
            if (now > mostAtOnce)
                mostAtOnce = now;
            std::unique_lock<std::mutex> lock(mutex);
            if (++calls == 1)
                released.wait(lock, [this]() { return !holding; });
            writes.append(sizes);
            --running;
        };
    }
    void hold()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    // Lets the held write go after `ms`, from a thread of its own: a store that blocked the test's
    // thread on the held write would otherwise never return.
    std::thread releaseAfter(int ms)
    {
        return std::thread([this, ms]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            release();
        });
    }
    bool isHolding()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return holding;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    int count()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return writes.size();
    }
    CWindowSizeStore::Sizes last()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return writes.isEmpty() ? CWindowSizeStore::Sizes() : writes.last();
    }
};

} // namespace

class TestCWindowSizeStore : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(CSettingsRecord::filePath()); }

    void loadTakesTheRecordsSizes()
    {
        CSettingsRecord record;
        record.extendedSize = QSize(640, 480);
        record.miniSize = QSize(500, 200);
        record.superMiniSize = QSize(300, 120);
        record.extendedSizeStored = true;
        record.miniSizeStored = false;
        record.superMiniSizeStored = true;
        CWindowSizeStore store(50, [](const CWindowSizeStore::Sizes &) {});
        store.load(record);
        QCOMPARE(store.size(0), QSize(640, 480));
        QCOMPARE(store.size(1), QSize(500, 200));
        QCOMPARE(store.size(2), QSize(300, 120));
        QVERIFY(store.isStored(0));
        QVERIFY(!store.isStored(1));
        QVERIFY(store.isStored(2));
        QVERIFY(!store.hasUnsaved());
    }

    // A drag: many sizes, one write once it has been quiet, with the last size of each mode only.
    void writesOnceAfterTheQuietPeriod()
    {
        RecordingWriter recorder;
        CWindowSizeStore store(100, recorder.writer());
        for (int w = 400; w < 440; w += 4) {
            store.keep(1, QSize(w, 150));
            store.writeWhenQuiet();
            QTest::qWait(10);
        }
        store.keep(2, QSize(222, 99));
        store.writeWhenQuiet();
        QCOMPARE(store.size(1), QSize(436, 150));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
        store.waitForWrite();
        const CWindowSizeStore::Sizes written = recorder.last();
        QVERIFY(!written[0].isValid());
        QCOMPARE(written[1], QSize(436, 150));
        QCOMPARE(written[2], QSize(222, 99));
        QVERIFY(!store.hasUnsaved());
        // Nothing new: the next quiet period writes nothing.
        store.writeWhenQuiet();
        QTest::qWait(300);
        QCOMPARE(recorder.count(), 1);
    }

    // A write that comes due while the last one still runs waits its turn; the sizes it carries
    // are not lost, and the two never run at once.
    void oneWriteAtATime()
    {
        RecordingWriter recorder;
        CWindowSizeStore store(20, recorder.writer());
        recorder.hold();
        store.keep(0, QSize(600, 400));
        store.writeWhenQuiet();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.running.load(), 1, 5000);
        std::thread releaser = recorder.releaseAfter(1000);
        store.keep(0, QSize(610, 410));
        store.writeWhenQuiet();
        QTest::qWait(200); // several quiet periods while the first write is held
        const bool stillHeld = recorder.isHolding();
        const int written = recorder.count();
        const bool unsaved = store.hasUnsaved();
        releaser.join();
        QVERIFY(stillHeld); // the window's thread was not blocked on the running write
        QCOMPARE(written, 0);
        QVERIFY(unsaved);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 2, 5000);
        store.waitForWrite();
        QCOMPARE(recorder.last()[0], QSize(610, 410));
        QCOMPARE(recorder.mostAtOnce.load(), 1);
    }

    // What the next load reads must be the file with the size in it: writeUnsaved waits for the
    // running write, then writes what is left, in order.
    void writeUnsavedWaitsForTheRunningWrite()
    {
        RecordingWriter recorder;
        CWindowSizeStore store(20, recorder.writer());
        recorder.hold();
        store.keep(1, QSize(450, 160));
        store.writeWhenQuiet();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.running.load(), 1, 5000);
        store.keep(1, QSize(460, 170));
        std::thread releaser = recorder.releaseAfter(200);
        store.writeUnsaved();
        const int written = recorder.count();
        const QSize last = recorder.last()[1];
        releaser.join();
        // Both writes are done when writeUnsaved returns, the newer size last.
        QCOMPARE(written, 2);
        QCOMPARE(last, QSize(460, 170));
        QVERIFY(!store.hasUnsaved());
    }

    // The store's own writer: the sizes land in the INI file and the rest of it stays.
    void writesIntoTheIniFile()
    {
        {
            CSettingsRecord record;
            record.label = QStringLiteral("Shack");
            record.extendedSize = QSize(700, 500);
            QVERIFY(record.save());
        }
        CWindowSizeStore store(20);
        store.load(CSettingsRecord());
        store.keep(1, QSize(480, 170));
        store.writeWhenQuiet();
        QTRY_COMPARE_WITH_TIMEOUT(
            QSettings(CSettingsRecord::filePath(), QSettings::IniFormat).value("miniSize").toSize(), QSize(480, 170),
            5000);
        store.waitForWrite();
        const CSettingsRecord after;
        QCOMPARE(after.miniSize, QSize(480, 170));
        QCOMPARE(after.extendedSize, QSize(700, 500));
        QCOMPARE(after.label, QStringLiteral("Shack"));
    }
};

QTEST_MAIN(TestCWindowSizeStore)
#include "tst_cwindowsizestore.moc"
