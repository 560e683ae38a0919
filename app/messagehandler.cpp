#include "app/messagehandler.h"

#include "app/clog.h"

namespace {
CLog g_log(QStringLiteral("VorlaneRemoteControl"));
}

CLog &processLog()
{
    return g_log;
}

void routeMessage(CLog &log, FILE *console, const QString &message)
{
    // Latin-1 for the log: characters it cannot hold become question marks.
    log.write(message.toLatin1().constData());
    const QByteArray utf8 = message.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), console);
    std::fputc('\n', console);
    std::fflush(console);
    std::fflush(stdout);
}

void vorlaneMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    routeMessage(g_log, stdout, message);
}
