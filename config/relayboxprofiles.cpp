#include "config/relayboxprofiles.h"

#include "app/logtext.h"
#include "app/messagehandler.h"
#include "config/atomicfilecopy.h"
#include "config/csettingsrecord.h"

#include <QFile>

QString relayBoxProfilePath(int relayBoxId)
{
    return CSettingsRecord::filePath() + QLatin1Char('.') + QString::number(relayBoxId);
}

bool switchRelayBoxProfile(int currentValue, int newValue)
{
    // The box left keeps what was changed for it up to now.
    CSettingsRecord::writeDeferred();
    const QString ini = CSettingsRecord::filePath();
    if (isReadOnlyFile(ini)) {
        // Its user's "do not change": no other box's settings are put in its place either.
        qCDebug(importantLog, "switchRelayBoxProfile() - %s is read-only: the settings stay as they are",
                qUtf8Printable(logEscaped(ini)));
        return false;
    }
    const QString oldProfile = relayBoxProfilePath(currentValue);
    QByteArray current;
    bool iniExists = false;
    QString problem;
    if (!readSettingsFile(ini, &current, &iniExists, &problem) ||
        (iniExists && !writeFileAtomically(oldProfile, current, &problem))) {
        // Putting the new box's profile in place now would lose the settings of the box just left.
        qCDebug(importantLog,
                "switchRelayBoxProfile() - profile of box %d not stored (%s): the settings stay as they are",
                currentValue, qUtf8Printable(logEscaped(problem)));
        return false;
    }
    if (!iniExists) {
        bool profileExists = false;
        QByteArray ignored;
        if (readSettingsFile(oldProfile, &ignored, &profileExists, &problem) && profileExists)
            QFile::remove(oldProfile); // nothing to store: the old profile would be stale
    }

    const QString newProfile = relayBoxProfilePath(newValue);
    QByteArray stored;
    bool profileExists = false;
    if (!readSettingsFile(newProfile, &stored, &profileExists, &problem)) {
        qCDebug(importantLog, "switchRelayBoxProfile() - profile of box %d not read: %s", newValue,
                qUtf8Printable(logEscaped(problem)));
        return false;
    }
    if (profileExists) {
        if (writeFileAtomically(ini, stored, &problem))
            return true;
        qCDebug(importantLog, "switchRelayBoxProfile() - profile of box %d not put in place: %s", newValue,
                qUtf8Printable(logEscaped(problem)));
        return false;
    }
    CSettingsRecord record;
    record.relayBoxId = newValue;
    record.relayBoxName = QString::number(newValue);
    return record.save();
}
