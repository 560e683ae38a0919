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
    CMainWindow window;
    window.show();
    return app.exec();
}
