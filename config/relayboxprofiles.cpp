#include "config/relayboxprofiles.h"

#include "config/atomicfilecopy.h"
#include "config/csettingsrecord.h"

#include <QFile>

QString relayBoxProfilePath(int relayBoxId)
{
    return CSettingsRecord::filePath() + QLatin1Char('.') + QString::number(relayBoxId);
}

void switchRelayBoxProfile(int currentValue, int newValue)
{
    const QString ini = CSettingsRecord::filePath();
    const QString oldProfile = relayBoxProfilePath(currentValue);
    if (QFile::exists(ini))
        copyFileAtomically(ini, oldProfile);
    else
        QFile::remove(oldProfile); // nothing to store: the old profile would be stale

    const QString newProfile = relayBoxProfilePath(newValue);
    if (QFile::exists(newProfile)) {
        copyFileAtomically(newProfile, ini);
        return;
    }
    CSettingsRecord record;
    record.relayBoxId = newValue;
    record.relayBoxName = QString::number(newValue);
    record.save();
}
