#include "app/messagehandler.h"

#include "app/cconsolewriter.h"
#include "app/clog.h"

#include <QAbstractEventDispatcher>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Q_LOGGING_CATEGORY(importantLog, "vorlane.important")

CLog &processLog()
{
    // Made on first use, not before main(): a start that only prints its help or version, or ends
    // at a wrong option, leaves no log file behind.
    static CLog log(QStringLiteral("VorlaneRemoteControl"));
    return log;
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
    routeMessage(processLog(), processConsole(), message, important);
    if (type == QtFatalMsg)
        flushProcessLog(); // the process ends right after this message
}

void flushProcessLog()
{
    processLog().flush();
    processConsole().flush();
}

namespace {
const int EndingSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP};

void writeHeldLinesAndEnd(int signalNumber)
{
    processLog().flushFromSignalHandler();
    processConsole().flushFromSignalHandler();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
} // namespace

void holdLogLinesUntilTheLoopWaits()
{
    processLog().holdLinesOfThisThread();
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
