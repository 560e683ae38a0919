#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

class CConsoleWriter;
class CLog;

// The process-wide log, made (and its file opened) on its first use.
CLog &processLog();

// The console copy of every message: standard output, written without waiting (see CConsoleWriter).
CConsoleWriter &processConsole();

// Lines that say something went wrong (a save that failed, a lost link, a file refused): logged with
// qCDebug(importantLog, ...) instead of qDebug(...), the text the same. They still reach a log file that
// is down to its reserve of free space, where ordinary lines are held back.
Q_DECLARE_LOGGING_CATEGORY(importantLog)

// Installed with qInstallMessageHandler: every message goes to the log first, then to standard output.
void vorlaneMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// From now on the calling (GUI) thread's lines of one wake-up go to the log file in one write and to
// the console in one write, when the thread is about to wait for events (and when a line would not fit,
// at a fatal message, at exit, and on a signal that ends the process). A kill -9 loses the lines of the
// wake-up it interrupts. Call once, with the application object made.
void holdLogLinesUntilTheLoopWaits();

// Writes the held lines of the log file and of the console now.
void flushProcessLog();

// The handler's two steps with explicit targets, so they can be exercised without the process-wide objects.
void routeMessage(CLog &log, CConsoleWriter &console, const QString &message, bool important = false);
