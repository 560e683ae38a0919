#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

class CLog;

// The process-wide log, constructed during static initialisation, before main() runs.
CLog &processLog();

// Installed with qInstallMessageHandler: every message goes to the log first, then to standard output.
void vorlaneMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The handler's two steps with explicit targets, so they can be exercised without the process-wide objects.
void routeMessage(CLog &log, FILE *console, const QString &message);
