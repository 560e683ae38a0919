// A process killed while it writes its settings must leave a whole INI file behind: the old one or
// the new one, never a truncated or mixed one. A child (this executable, started with a mode
// argument) saves or swaps relay-box profiles in a loop and is killed with SIGKILL at random
// moments, many rounds over; after every kill each file must parse, hold all 78 keys and be one
// complete write.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "config/csettingsrecord.h"
#include "config/relayboxprofiles.h"

namespace {

const char *const SaveMode = "--child-save-loop";
const char *const SwapMode = "--child-swap-loop";

// Long enough that a save takes a while, so kills land inside writes as well as between them; short
// enough that every text stays within what the record keeps of it.
QString padding()
{
    return QString(CSettingsRecord::TextLimit - 16, QLatin1Char('x'));
}

// Every field of the record carries the generation k, so a file made of two saves shows.
CSettingsRecord recordFor(qint64 k)
{
    CSettingsRecord r;
    const QString tag = QStringLiteral("v%1").arg(k);
    r.relayBoxId = int(k);
    r.relayBoxName = tag;
    r.label = tag + QStringLiteral("-label");
    r.comPortName = QStringLiteral("/dev/") + tag;
    r.interfaceMode = k % 2 ? QStringLiteral("mini") : QStringLiteral("supermini");
    r.extendedSize = QSize(400 + int(k % 97), 400);
    r.miniSize = QSize(300, 100 + int(k % 89));
    r.superMiniSize = QSize(int(k % 83) + 1, 110);
    for (int i = 0; i < CSettingsRecord::SlotCount; ++i) {
        r.colors[i] = QColor(QRgb(0xFF000000u | quint32((k * 7919 + i) & 0xFFFFFF)));
        r.enabled[i] = (k + i) % 2;
        r.rotorIds[i] = int((k + i) % 5) - 1;
        r.angles[i] = double(k % 360) + i / 10.0;
        r.names[i] = tag + QStringLiteral("-name%1-").arg(i) + padding();
        r.memories[i] = tag + QStringLiteral("-memo%1-").arg(i) + padding();
        r.radioNames[i] = tag + QStringLiteral("-radio%1-").arg(i) + padding();
    }
    return r;
}

bool sameRecord(const CSettingsRecord &a, const CSettingsRecord &b, QString *why)
{
    auto differs = [why](const QString &field) {
        *why = field;
        return false;
    };
    if (a.relayBoxId != b.relayBoxId)
        return differs(QStringLiteral("relayBoxId"));
    if (a.relayBoxName != b.relayBoxName || a.label != b.label || a.comPortName != b.comPortName ||
        a.interfaceMode != b.interfaceMode)
        return differs(QStringLiteral("texts"));
    if (a.extendedSize != b.extendedSize || a.miniSize != b.miniSize || a.superMiniSize != b.superMiniSize)
        return differs(QStringLiteral("sizes"));
    for (int i = 0; i < CSettingsRecord::SlotCount; ++i) {
        if (a.colors[i].rgba() != b.colors[i].rgba() || a.enabled[i] != b.enabled[i] ||
            a.rotorIds[i] != b.rotorIds[i] || a.angles[i] != b.angles[i] || a.names[i] != b.names[i] ||
            a.memories[i] != b.memories[i] || a.radioNames[i] != b.radioNames[i])
            return differs(QStringLiteral("slot %1").arg(i + 1));
    }
    return true;
}

// The 78 keys of a full save.
QStringList allKeys()
{
    QStringList keys{"comPortName", "interfaceMode", "relayBoxId", "relayBoxName",
                     "label",       "extendedSize",  "miniSize",   "superMiniSize"};
    for (int n = 1; n <= CSettingsRecord::SlotCount; ++n) {
        for (const char *word : {"Color_", "Enabled", "Angles", "RotorID_", "Names", "Memories", "RadioNames"})
            keys << QLatin1String(word) + QString::number(n);
    }
    return keys;
}

// Checks that the INI-format file at path is one whole save; *generation gets its k.
bool isWholeSave(const QString &path, qint64 *generation, QString *why)
{
    if (!QFile::exists(path)) {
        *why = QStringLiteral("%1 is missing").arg(path);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        *why = QStringLiteral("%1 does not parse").arg(path);
        return false;
    }
    const QStringList keys = file.allKeys();
    for (const QString &key : allKeys()) {
        if (!keys.contains(key)) {
            *why = QStringLiteral("%1 lacks %2 (%3 keys)").arg(path, key).arg(keys.size());
            return false;
        }
    }
    if (keys.size() != 78) {
        *why = QStringLiteral("%1 has %2 keys").arg(path).arg(keys.size());
        return false;
    }
    bool ok = false;
    const qint64 k = file.value(QStringLiteral("relayBoxId")).toLongLong(&ok);
    if (!ok) {
        *why = QStringLiteral("%1: relayBoxId unreadable").arg(path);
        return false;
    }
    // Load it the way the program does and compare with what generation k wrote.
    const QString ini = CSettingsRecord::filePath();
    CSettingsRecord loaded;
    if (path == ini) {
        loaded = CSettingsRecord();
    } else {
        // CSettingsRecord reads only the INI file: view a profile through a private copy.
        const QString saved = ini + QStringLiteral(".check");
        QFile::remove(saved);
        const bool hadIni = QFile::rename(ini, saved);
        QFile::copy(path, ini);
        loaded = CSettingsRecord();
        QFile::remove(ini);
        if (hadIni)
            QFile::rename(saved, ini);
    }
    QString field;
    if (!sameRecord(loaded, recordFor(k), &field)) {
        *why = QStringLiteral("%1 mixes generation %2 with another in %3").arg(path).arg(k).arg(field);
        return false;
    }
    *generation = k;
    return true;
}

// Told once the first save or swap of the child is whole on disk: each round then makes progress
// however slow the machine is, and the kill falls at a random point of the ones after it.
void reportRunning()
{
    std::printf("running\n");
    std::fflush(stdout);
}

int childSaveLoop()
{
    CSettingsRecord start;
    qint64 k = start.relayBoxId + 1;
    recordFor(k).save();
    reportRunning();
    for (++k;; ++k)
        recordFor(k).save();
}

void swapOnce()
{
    const CSettingsRecord current;
    switchRelayBoxProfile(current.relayBoxId, 3 - current.relayBoxId);
}

int childSwapLoop()
{
    swapOnce();
    reportRunning();
    for (;;)
        swapOnce();
}

} // namespace

class TestItFilesSave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void killedSaveLeavesWholeFile();
    void killedProfileSwapLeavesWholeFiles();

private:
    // Starts the child in the given mode, waits for its first whole save or swap, lets it run for a
    // random few milliseconds more, kills it.
    bool runAndKill(const char *mode, int maxDelayMs);
    QStringList leftovers() const;
    // A kill between creating the settings lock file and writing its owner leaves it empty, and
    // the next save waits until it is old enough to count as stale (see tst_it_filesstalelock).
    // Removed here so that the rounds go on testing the file itself; counted for the report.
    void clearEmptyLock();

    int m_emptyLocks = 0;
};

void TestItFilesSave::clearEmptyLock()
{
    QFile lock(CSettingsRecord::filePath() + QStringLiteral(".lock"));
    if (lock.exists() && lock.size() == 0 && lock.remove())
        ++m_emptyLocks;
}

void TestItFilesSave::init()
{
    m_emptyLocks = 0;
    QDir dir(QCoreApplication::applicationDirPath());
    for (const QString &f : dir.entryList({QStringLiteral("VorlaneRemoteControl.ini*")}, QDir::Files | QDir::Hidden))
        dir.remove(f);
}

void TestItFilesSave::cleanup()
{
    init();
}

QStringList TestItFilesSave::leftovers() const
{
    // The INI file, its lock file and numeric profiles are expected; anything else was left
    // by a write that never finished.
    QStringList result;
    const QDir dir(QCoreApplication::applicationDirPath());
    const QRegularExpression expected(QStringLiteral("^VorlaneRemoteControl\\.ini(\\.lock|\\.[0-9]+)?$"));
    for (const QString &f : dir.entryList({QStringLiteral("VorlaneRemoteControl.ini*")}, QDir::Files | QDir::Hidden)) {
        if (!expected.match(f).hasMatch())
            result << f;
    }
    return result;
}

bool TestItFilesSave::runAndKill(const char *mode, int maxDelayMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    if (!child.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!child.canReadLine() && clock.elapsed() < 30000)
        child.waitForReadyRead(50);
    if (!child.canReadLine()) {
        child.kill();
        child.waitForFinished(5000);
        return false;
    }
    QThread::usleep(QRandomGenerator::global()->bounded(maxDelayMs * 1000));
    ::kill(pid_t(child.processId()), SIGKILL);
    return child.waitForFinished(10000) && child.exitStatus() == QProcess::CrashExit;
}

void TestItFilesSave::killedSaveLeavesWholeFile()
{
    const QString ini = CSettingsRecord::filePath();
    recordFor(1).save();
    qint64 previous = 1;
    QSet<qint64> generations{1};
    const int rounds = 150;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY2(runAndKill(SaveMode, 60), qPrintable(QStringLiteral("round %1").arg(round)));
        clearEmptyLock();
        qint64 k = 0;
        QString why;
        QVERIFY2(isWholeSave(ini, &k, &why), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
        // Old or new: never a generation before the one already on disk.
        QVERIFY2(k >= previous, qPrintable(QStringLiteral("round %1: %2 after %3").arg(round).arg(k).arg(previous)));
        previous = k;
        generations.insert(k);
    }
    // The children did get to save between kills; otherwise nothing was tested.
    QVERIFY2(generations.size() > rounds / 4, qPrintable(QString::number(generations.size())));
    std::fprintf(stderr,
                 "%d rounds: %d generations reached the disk, last %lld; %d unfinished writes left behind; "
                 "%d empty lock files\n",
                 rounds, int(generations.size()), static_cast<long long>(previous), int(leftovers().size()),
                 m_emptyLocks);
}

void TestItFilesSave::killedProfileSwapLeavesWholeFiles()
{
    const QString ini = CSettingsRecord::filePath();
    recordFor(2).save();
    QVERIFY(QFile::rename(ini, relayBoxProfilePath(2)));
    recordFor(1).save();

    int swaps = 0;
    qint64 lastIni = 1;
    const int rounds = 120;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY2(runAndKill(SwapMode, 20), qPrintable(QStringLiteral("round %1").arg(round)));
        clearEmptyLock();
        qint64 k = 0;
        QString why;
        QVERIFY2(isWholeSave(ini, &k, &why), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
        QVERIFY2(k == 1 || k == 2, qPrintable(QString::number(k)));
        swaps += k != lastIni;
        lastIni = k;
        // A profile holds the box it is named after, whole.
        for (int box : {1, 2}) {
            const QString profile = relayBoxProfilePath(box);
            if (box == 1 && !QFile::exists(profile))
                continue; // not yet stored by the first swap
            QVERIFY2(isWholeSave(profile, &k, &why), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
            QCOMPARE(k, qint64(box));
        }
    }
    QVERIFY2(swaps > rounds / 4, qPrintable(QString::number(swaps)));
    std::fprintf(stderr,
                 "%d rounds: the INI file changed boxes %d times; %d unfinished writes left behind; "
                 "%d empty lock files\n",
                 rounds, swaps, int(leftovers().size()), m_emptyLocks);
}

int main(int argc, char *argv[])
{
    if (argc > 1 && (std::strcmp(argv[1], SaveMode) == 0 || std::strcmp(argv[1], SwapMode) == 0)) {
        QCoreApplication app(argc, argv);
        return std::strcmp(argv[1], SaveMode) == 0 ? childSaveLoop() : childSwapLoop();
    }
    QCoreApplication app(argc, argv);
    TestItFilesSave test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_it_filessave.moc"
