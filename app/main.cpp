#include "app/ccommandline.h"
#include "app/cexitsignals.h"
#include "app/cfilelocations.h"
#include "app/clog.h"
#include "app/csinglecopy.h"
#include "app/logtext.h"
#include "app/messagehandler.h"
#include "app/parentconsole.h"
#include "mainwindow/cmainwindow.h"

#include <QApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {
// --help, --version or a refused option: answered, with the exit code. -1 for a run.
int answerCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CCommandLine commandLine(arguments);
    if (commandLine.action() == CCommandLine::Action::Run)
        return -1;
    std::FILE *out = commandLine.action() == CCommandLine::Action::Error ? stderr : stdout;
    std::fputs(commandLine.text().toLocal8Bit().constData(), out);
    std::fflush(out);
    return commandLine.exitCode();
}

// Another user's directory, or another copy on these settings: this one ends with the code given.
// -1 when it runs.
int refuseSecondCopy(CSingleCopy &singleCopy, const QString &settingsDir)
{
    if (singleCopy.state() == CSingleCopy::State::OtherUsersDirectory) {
        // Run beside that user's copy, or in its place, it would write that user's files as ours.
        std::fprintf(stderr,
                     "VorlaneRemoteControl - %s: this copy does not run there; start it as that user, or from a "
                     "directory of your own\n",
                     logEscaped(singleCopy.problem()).toUtf8().constData());
        std::fflush(stderr);
        return 1;
    }
    if (singleCopy.state() == CSingleCopy::State::OtherCopyRuns) {
        const bool raised = singleCopy.raiseOtherCopy();
        const QByteArray dir = logEscaped(settingsDir).toUtf8();
        if (raised)
            std::printf("VorlaneRemoteControl - another copy already runs with the settings in [%s]: its window "
                        "is raised, this one ends\n",
                        dir.constData());
        else
            std::printf("VorlaneRemoteControl - another copy already runs with the settings in [%s]: its window "
                        "could not be raised (%s), this one ends\n",
                        dir.constData(), logEscaped(singleCopy.problem()).toUtf8().constData());
        std::fflush(stdout);
        return 0;
    }
    return -1;
}

// What the log should tell about the start: no log file, no single-copy lock.
void logStartProblems(const CSingleCopy &singleCopy)
{
    const QString logProblem = processLog().openProblem();
    if (!logProblem.isEmpty())
        qCDebug(importantLog, "CLog - no log file: %s", qUtf8Printable(logEscaped(logProblem)));
    if (singleCopy.state() == CSingleCopy::State::Unavailable)
        qCDebug(importantLog, "VorlaneRemoteControl - no single-copy lock (%s): another copy may share these files",
                qUtf8Printable(logEscaped(singleCopy.problem())));
    else if (!singleCopy.problem().isEmpty())
        qCDebug(importantLog, "VorlaneRemoteControl - a second start cannot raise this window: %s",
                qUtf8Printable(logEscaped(singleCopy.problem())));
}
} // namespace

int main(int argc, char *argv[])
{
    // Before the application object (which needs a display) and before any file or port is touched.
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0)
        return answered;
#ifdef SIGPIPE
    // Standard output may be a pipe that closes (`| head`, a restarted journal): a failed console
    // write must cost that write, not the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The window draws with the raster engine only: a top-level made for GL as well would load and
    // set up the GL driver (tens of ms) before its first frame, for nothing.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Qt's own event loop rather than GLib's: GLib wakes its loop through an eventfd (a write, a read
    // and one more poll) whenever a descriptor joins or leaves the poll set, and the serial port's
    // reading leaves and joins it around every gather pause of a reply that comes in pieces. Nothing
    // here needs GLib's loop; the map image's file dialog is Qt's own (a native GTK dialog would run a
    // loop of its own that serves none of the program's events). A value set from outside stands.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(CCommandLine::version());
    attachParentConsole();

    // Before anything is logged, loaded or opened: a second copy must not touch the files of the first.
    const QString settingsDir = CFileLocations::instance().settingsDirectory();
    CSingleCopy singleCopy(settingsDir);
    const int refused = refuseSecondCopy(singleCopy, settingsDir);
    if (refused >= 0)
        return refused;

    qInstallMessageHandler(vorlaneMessageHandler);
    holdLogLinesUntilTheLoopWaits();
    CFileLocations::instance().logLocations();
    logStartProblems(singleCopy);
    // Before the window: a signal while it is built waits for the event loop.
    CExitSignals exitSignals;
    CMainWindow window;
    QObject::connect(&exitSignals, &CExitSignals::received, &window, [&window]() { window.quitInOrder(); });
    // Qt ends the process with exit() when the X connection breaks.
    CExitSignals::setOnWindowSystemLost([&window]() { window.finishRun(true); });
    QObject::connect(&singleCopy, &CSingleCopy::raiseRequested, &window, [&window]() {
        qDebug("VorlaneRemoteControl - another start asked for this window: raised");
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.show();
    const int code = app.exec();
    // However the loop ended, a signal from here on is this same end.
    exitSignals.beginExit();
    window.finishRun();
    CExitSignals::setOnWindowSystemLost({});
    flushProcessLog();
    return code;
}
