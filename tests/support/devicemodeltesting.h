#pragma once

// Shared pieces of the device model tests: a log capture, the command lines in the received
// bytes, and the lit pattern of a row of buttons.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "support/logcapture.h"
#include "support/wirecommands.h"

namespace devicemodels {
using ::LogCapture;

// The command lines in a received byte stream, line ends removed, empty lines dropped.
inline QStringList commandLines(const QByteArray &bytes)
{
    return commandsIn(bytes);
}

// The same without the status and heading polls.
inline QStringList commandsBesidesPolls(const QByteArray &bytes)
{
    QStringList commands;
    for (const QString &line : commandLines(bytes)) {
        if (line != QLatin1String("K0") && line != QLatin1String("C"))
            commands << line;
    }
    return commands;
}

template <typename Button> QString checkedPattern(const QList<Button *> &buttons)
{
    QString pattern;
    for (Button *button : buttons)
        pattern += button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}
} // namespace devicemodels
