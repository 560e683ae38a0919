#include "app/messagehandler.h"

#include "app/cconsolewriter.h"
#include "app/clog.h"

#include <QAbstractEventDispatcher>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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
    const QByteArray latin1 = message.toLatin1();
    log.write(latin1.constData(), important);
    // Most lines are plain ASCII, whose Latin-1 bytes are their UTF-8 bytes already.
    bool ascii = true;
    for (const QChar c : message) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    console.writeLine(ascii ? latin1 : message.toUtf8());
}

void vorlaneMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool important = context.category && std::strcmp(context.category, importantLog().categoryName()) == 0;
    routeMessage(g_log, processConsole(), message, important);
    if (type == QtFatalMsg)
        flushProcessLog(); // the process ends right after this message
}

void flushProcessLog()
{
    g_log.flush();
    processConsole().flush();
}

namespace {
const int EndingSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP};

void writeHeldLinesAndEnd(int signalNumber)
{
    g_log.flushFromSignalHandler();
    processConsole().flushFromSignalHandler();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
} // namespace

void holdLogLinesUntilTheLoopWaits()
{
    g_log.holdLinesOfThisThread();
    processConsole().holdLinesOfThisThread();
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &flushProcessLog);
    for (const int signalNumber : EndingSignals) {
        // Only where the signal would simply end the process: one that is ignored (a nohup start) or
        // handled already (a sanitizer's report) is left as it is.
        const auto previous = std::signal(signalNumber, writeHeldLinesAndEnd);
        if (previous != SIG_DFL)
            std::signal(signalNumber, previous);
    }
    std::atexit(&flushProcessLog);
}
