#include "app/messagehandler.h"

#include "app/cconsolewriter.h"
#include "app/clog.h"

#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(importantLog, "vorlane.important")

namespace {
CLog g_log(QStringLiteral("VorlaneRemoteControl"));
}

CLog &processLog()
{
    return g_log;
}

CConsoleWriter &processConsole()
{
    static CConsoleWriter console(fileno(stdout));
    return console;
}

void routeMessage(CLog &log, CConsoleWriter &console, const QString &message, bool important)
{
    // Latin-1 for the log: characters it cannot hold become question marks.
    log.write(message.toLatin1().constData(), important);
    console.writeLine(message.toUtf8());
}

void vorlaneMessageHandler(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    const bool important = context.category && std::strcmp(context.category, importantLog().categoryName()) == 0;
    routeMessage(g_log, processConsole(), message, important);
}
