#pragma once

#include <QString>

// What the operator set in the settings dialog, as it was when OK was pressed (and saved).
struct CSettingsChoice
{
    QString comPortName;
    // "extended", "mini", "supermini", or empty when no mode was checked.
    QString interfaceMode;
    QString relayBoxName;
    QString label;
    // The relay box number the dialog showed; not the operator's to change.
    int relayBoxId = 0;

    bool operator==(const CSettingsChoice &other) const
    {
        return comPortName == other.comPortName && interfaceMode == other.interfaceMode &&
               relayBoxName == other.relayBoxName && label == other.label && relayBoxId == other.relayBoxId;
    }
    bool operator!=(const CSettingsChoice &other) const { return !(*this == other); }
};
