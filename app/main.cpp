#include "app/messagehandler.h"
#include "app/parentconsole.h"
#include "mainwindow/cmainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("0.90"));
    attachParentConsole();
    qInstallMessageHandler(vorlaneMessageHandler);
    CMainWindow window;
    window.show();
    return app.exec();
}
