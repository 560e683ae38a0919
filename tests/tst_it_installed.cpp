// The program as `cmake --install` puts it on an operator's system (staged below a DESTDIR), run with
// HOME and the XDG base directories of the test: it keeps its INI file and its log in the per-user
// places, says so in its first log lines, writes nothing beside its executable, and a setting the
// operator changes in one run is there in the next.

#include "support/installedprogram.h"
#include "support/xserver.h"
#include "tools/boxsim/boxsimprocess.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace installedprogram;

namespace {

QStringList logLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

} // namespace

class TestItInstalled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void keepsItsFilesInThePerUserPlaces_data();
    void keepsItsFilesInThePerUserPlaces();
    void settingChangedInOneRunIsThereInTheNext();

private:
    QTemporaryDir m_root;
    QString m_exe;
};

void TestItInstalled::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QString stage = m_root.filePath(QStringLiteral("stage"));
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage);
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VORLANE_TEST_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(VORLANE_TEST_BUILD_DIR)});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
    m_exe = stage + QStringLiteral(VORLANE_TEST_INSTALL_BINDIR) + QStringLiteral("/VorlaneRemoteControl");
    QVERIFY2(QFile::exists(m_exe), qPrintable(m_exe));
}

void TestItInstalled::keepsItsFilesInThePerUserPlaces_data()
{
    QTest::addColumn<bool>("xdgVariables");
    QTest::newRow("XDG_CONFIG_HOME and XDG_STATE_HOME") << true;
    QTest::newRow("their defaults below HOME") << false;
}

void TestItInstalled::keepsItsFilesInThePerUserPlaces()
{
    QFETCH(bool, xdgVariables);
    QTemporaryDir user;
    QVERIFY(user.isValid());
    const QString home = user.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString configHome = xdgVariables ? user.filePath(QStringLiteral("xdg-config")) : QString();
    const QString stateHome = xdgVariables ? user.filePath(QStringLiteral("xdg-state")) : QString();
    const QString settingsDir =
        (xdgVariables ? configHome : home + QStringLiteral("/.config")) + QStringLiteral("/VorlaneRemoteControl");
    const QString logDir =
        (xdgVariables ? stateHome : home + QStringLiteral("/.local/state")) + QStringLiteral("/VorlaneRemoteControl");
    const QString ini = settingsDir + QStringLiteral("/VorlaneRemoteControl.ini");
    const QString log = logDir + QStringLiteral("/VorlaneRemoteControl0.txt");
    const QStringList besideBefore = QDir(QFileInfo(m_exe).absolutePath()).entryList(QDir::Files);

    QProcess app;
    start(app, m_exe, home, configHome, stateHome);
    QVERIFY(app.waitForStarted(10000));
    // Both directories are created on the first start; the start-up save writes the INI file.
    QTRY_VERIFY_WITH_TIMEOUT(QSettings(ini, QSettings::IniFormat).allKeys().size() == 78, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(logLines(log).size() >= 2, 20000);
    stop(app);

    const QStringList lines = logLines(log);
    QVERIFY2(
        lines[0].endsWith(
            QStringLiteral(" - CFileLocations - settings in [%1] (installed, per-user directories)").arg(settingsDir)),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QStringLiteral(" - CFileLocations - log in [%1]").arg(logDir)), qPrintable(lines[1]));
    QCOMPARE(QFileInfo(logDir).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    // Nothing beside the executable.
    QCOMPARE(QDir(QFileInfo(m_exe).absolutePath()).entryList(QDir::Files), besideBefore);
}

void TestItInstalled::settingChangedInOneRunIsThereInTheNext()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/setup installs them)");
    XServer x;
    QVERIFY(x.start());
    QTemporaryDir user;
    QVERIFY(user.isValid());
    const QString home = user.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString ini = home + QStringLiteral("/.config/VorlaneRemoteControl/VorlaneRemoteControl.ini");

    // The box the operator set up earlier.
    BoxSimProcess sim({"--model", "sw408k"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\ncomPortName=" + sim.portName().toUtf8() + "\nrelayBoxId=0\n");
    }

    auto startOnX = [&](QProcess &app) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        x.setUpChild(env, XServer::Leaks::Checked);
        app.setProcessEnvironment(env);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(m_exe, QStringList());
    };
    auto window = [&](QProcess &app) { return x.visibleWindow(app.processId(), QStringLiteral("Vorlane")); };

    // First run: the operator makes the window wider; the program saves its size once resizing is quiet.
    {
        QProcess app;
        startOnX(app);
        QVERIFY(app.waitForStarted(10000));
        const QString id = window(app);
        QVERIFY(!id.isEmpty());
        // Asked again until it holds: the program sizes its window itself while it starts.
        auto widenedAndSaved = [&] {
            x.xdotool({QStringLiteral("windowsize"), id, QStringLiteral("520"), QStringLiteral("160")});
            return QSettings(ini, QSettings::IniFormat).value(QStringLiteral("miniSize")).toSize() == QSize(520, 160);
        };
        QTRY_VERIFY_WITH_TIMEOUT(widenedAndSaved(), 20000);
        stop(app);
    }
    // Second run: the window comes up at that size, read from the per-user INI file.
    {
        QProcess app;
        startOnX(app);
        QVERIFY(app.waitForStarted(10000));
        const QString id = window(app);
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowgeometry"), id}).contains("Geometry: 520x160"),
                                 20000);
        stop(app);
    }
}

QTEST_GUILESS_MAIN(TestItInstalled)
#include "tst_it_installed.moc"
