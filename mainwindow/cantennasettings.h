#pragma once

#include <QList>

class QTabWidget;
class CAntennaButton;
class CSettingsRecord;
class CVorlaneAntenna;
class CVorlaneRemoteControlWidget;

// The record's antenna fields onto the controller's antennas, their properties panels and the map's
// displays, with the panels' signals blocked so that nothing echoes back as operator input; and the
// label editor's names back onto them and into the file.
class CAntennaSettings
{
public:
    // Colour and the enabled flag.
    static void applyLooks(const CSettingsRecord &record);
    // The stored headings, bounded to a usable one.
    static void applyHeadings(const CSettingsRecord &record);
    // The names, and the tabs' captions "A1", "A2", …
    static void applyNames(const CSettingsRecord &record, QTabWidget *tabs);
    // What the label editor returned, in its order: antenna i's and radio j's new texts, saved.
    static void applyEditedLabels(const QList<CAntennaButton *> &edited, const QList<CAntennaButton *> &editedRadios,
                                  CVorlaneRemoteControlWidget *panel);
    // 1 while the settings dialog hosts the panels (every change at once), 0 otherwise (on a key press).
    static void setTurnToConfirmMode(const QList<CVorlaneAntenna *> &antennas, int mode);
};
