#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

class CConsoleWriter;
class CLog;

// The process-wide log, constructed during static initialisation, before main() runs.
CLog &processLog();

// The console copy of every message: standard output, written without waiting (see CConsoleWriter).
CConsoleWriter &processConsole();

// Lines that say something went wrong (a save that failed, a lost link, a file refused): logged with
// qCDebug(importantLog, ...) instead of qDebug(...), the text the same. They still reach a log file that
// is down to its reserve of free space, where ordinary lines are held back.
Q_DECLARE_LOGGING_CATEGORY(importantLog)

// Installed with qInstallMessageHandler: every message goes to the log first, then to standard output.
void vorlaneMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The handler's two steps with explicit targets, so they can be exercised without the process-wide objects.
void routeMessage(CLog &log, CConsoleWriter &console, const QString &message, bool important = false);
