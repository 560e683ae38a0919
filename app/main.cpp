#include "app/cexitsignals.h"
#include "app/cfilelocations.h"
#include "app/clog.h"
#include "app/messagehandler.h"
#include "app/parentconsole.h"
#include "mainwindow/cmainwindow.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // Standard output may be a pipe that closes (`| head`, a restarted journal): a failed console
    // write must cost that write, not the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("0.90"));
    attachParentConsole();
    qInstallMessageHandler(vorlaneMessageHandler);
    CFileLocations::instance().logLocations();
    const QString logProblem = processLog().openProblem();
    if (!logProblem.isEmpty())
        qDebug("CLog - no log file: %s", qUtf8Printable(logProblem));
    // Before the window: a signal while it is built waits for the event loop.
    CExitSignals exitSignals;
    CMainWindow window;
    QObject::connect(&exitSignals, &CExitSignals::received, &window, [&window]() { window.quitInOrder(); });
    // Qt ends the process with exit() when the X connection breaks.
    CExitSignals::setOnWindowSystemLost([&window]() { window.finishRun(true); });
    window.show();
    const int code = app.exec();
    window.finishRun();
    CExitSignals::setOnWindowSystemLost({});
    return code;
}
