// The user's choice of permissions on the settings: a read-only INI file is never replaced (by a save
// or a per-box swap), and every file the program makes is no more open than the INI file and the umask
// allow.

#include "config/atomicfilecopy.h"
#include "config/csettingsrecord.h"
#include "config/relayboxprofiles.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString ini()
{
    return CSettingsRecord::filePath();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

struct FileStat
{
    mode_t mode = 0;
    ino_t inode = 0;
};

FileStat statOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_mode & 07777, st.st_ino};
}

// Sets the umask for one test and puts the old one back.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

const QByteArray StoredIni = "[General]\ncomPortName=/dev/vorlane-no-such-port\nlabel=Shack\nrelayBoxId=3\n";
} // namespace

class TestSettingsFilePermissions : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        const QFileInfo info(ini());
        QDir dir = info.dir();
        for (const QString &name :
             dir.entryList({info.fileName() + QStringLiteral("*"), QStringLiteral("AzimuthalMap.png*")},
                           QDir::Files | QDir::System | QDir::Hidden))
            dir.remove(name);
        CSettingsRecord::removeReadOnlyNotice(this);
    }
    void cleanup() { init(); }

    // 0444 in a writable directory: a save by rename would replace it, and root may write it anyway.
    void readOnlyIniIsNeverReplaced_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0444") << 0444;
        QTest::newRow("0400") << 0400;
        QTest::newRow("0440") << 0440;
    }
    void readOnlyIniIsNeverReplaced()
    {
        QFETCH(int, mode);
        // Saved once while writable (so that nothing of an earlier refusal is remembered), then made read-only.
        QVERIFY(writeFile(ini(), StoredIni, 0644));
        QVERIFY(CSettingsRecord().save());
        const QByteArray stored = readFile(ini());
        QCOMPARE(::chmod(QFile::encodeName(ini()).constData(), mode_t(mode)), 0);
        const FileStat before = statOf(ini());
        QStringList notices;
        CSettingsRecord::setReadOnlyNotice(this, [&notices](const QString &path) { notices << path; });
        LogCapture log;

        for (const QString &label : {QStringLiteral("Tower"), QStringLiteral("Mast"), QStringLiteral("Roof")}) {
            CSettingsRecord record;
            QCOMPARE(record.label, QStringLiteral("Shack"));
            record.label = label;
            QVERIFY(!record.save());
        }
        // The box reports another number: no other box's settings take its place either.
        QVERIFY(writeFile(ini() + QStringLiteral(".5"), "[General]\nlabel=Other box\nrelayBoxId=5\n", 0644));
        QVERIFY(!switchRelayBoxProfile(3, 5));
        QVERIFY(!switchRelayBoxProfile(3, 6));

        QCOMPARE(readFile(ini()), stored);
        QCOMPARE(statOf(ini()).inode, before.inode);
        QCOMPARE(statOf(ini()).mode, mode_t(mode));
        QVERIFY(!QFile::exists(ini() + QStringLiteral(".6")));
        const QString refused = QStringLiteral("CSettingsRecord::save() - settings not saved: %1 is read-only; it "
                                               "stays as it is (make it writable to save again)")
                                    .arg(ini());
        QCOMPARE(log.count(refused), 1);
        QCOMPARE(notices, QStringList{ini()});

        // Writable again, saves work again; read-only once more, it is said once more.
        QCOMPARE(::chmod(QFile::encodeName(ini()).constData(), 0644), 0);
        CSettingsRecord record;
        record.label = QStringLiteral("Tower");
        QVERIFY(record.save());
        QCOMPARE(CSettingsRecord().label, QStringLiteral("Tower"));
        QCOMPARE(::chmod(QFile::encodeName(ini()).constData(), mode_t(mode)), 0);
        record.label = QStringLiteral("Mast");
        QVERIFY(!record.save());
        QCOMPARE(log.count(refused), 2);
        QCOMPARE(notices.size(), 2);
        QCOMPARE(CSettingsRecord().label, QStringLiteral("Tower"));
    }

    // Every file the program makes takes the stricter of the umask and the INI file's mode for the group
    // and others; its owner always reads and writes it.
    void newFilesTakeTheStricterMode_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("iniMode"); // 0: no INI file yet
        QTest::addColumn<int>("expected");
        QTest::newRow("umask 077, INI 0600") << 077 << 0600 << 0600;
        QTest::newRow("umask 022, INI 0600") << 022 << 0600 << 0600;
        QTest::newRow("umask 077, INI 0644") << 077 << 0644 << 0600;
        QTest::newRow("umask 022, INI 0640") << 022 << 0640 << 0640;
        QTest::newRow("umask 027, INI 0664") << 027 << 0664 << 0640;
        QTest::newRow("umask 022, INI 0644") << 022 << 0644 << 0644;
        QTest::newRow("umask 002, INI 0444") << 002 << 0444 << 0644;
        QTest::newRow("umask 077, first save") << 077 << 0 << 0600;
        QTest::newRow("umask 022, first save") << 022 << 0 << 0644;
    }
    void newFilesTakeTheStricterMode()
    {
        QFETCH(int, umask);
        QFETCH(int, iniMode);
        QFETCH(int, expected);
        const UmaskScope scope{mode_t(umask)};
        if (iniMode == 0) {
            QVERIFY(CSettingsRecord().save());
            QCOMPARE(statOf(ini()).mode, mode_t(expected));
            return;
        }
        QVERIFY(writeFile(ini(), StoredIni, mode_t(iniMode)));
        QCOMPARE(newFileMode(), unsigned(expected));

        // A per-box copy, made new; one that was there more open is made no more open.
        const QString oldProfile = ini() + QStringLiteral(".3");
        const QString lastProfile = ini() + QStringLiteral(".4");
        QVERIFY(writeFile(lastProfile, "[General]\nrelayBoxId=4\n", 0666));
        QVERIFY(copyFileAtomically(ini(), oldProfile));
        QCOMPARE(statOf(oldProfile).mode, mode_t(expected));
        QVERIFY(copyFileAtomically(ini(), lastProfile));
        QCOMPARE(statOf(lastProfile).mode, mode_t(expected & 0666));
        // A chosen map image.
        const QString source = QDir::temp().filePath(QStringLiteral("tst_settingsfilepermissions-map.png"));
        QVERIFY(writeFile(source, "not really an image", 0644));
        const QString map = QFileInfo(ini()).dir().filePath(QStringLiteral("AzimuthalMap.png"));
        QVERIFY(copyFileAtomically(source, map));
        QFile::remove(source);
        QCOMPARE(statOf(map).mode, mode_t(expected));
        // The INI file itself keeps what its user gave it.
        if (iniMode & 0200) {
            CSettingsRecord record;
            record.label = QStringLiteral("Tower");
            QVERIFY(record.save());
            QCOMPARE(statOf(ini()).mode, mode_t(iniMode));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsFilePermissions)
#include "tst_settingsfilepermissions.moc"
