#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The commands in a received byte stream, one per line end (CRs dropped, empty lines skipped).
// With skipPolls the status polls ("K0") are left out, leaving what the operator's actions sent.
inline QStringList commandsIn(const QByteArray &bytes, bool skipPolls = false)
{
    QStringList commands;
    for (QByteArray line : bytes.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !(skipPolls && line == "K0"))
            commands << QString::fromLatin1(line);
    }
    return commands;
}
