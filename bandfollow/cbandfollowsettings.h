#pragma once

#include <QMap>
#include <QString>

class QSettings;

// The [BandFollow] group of the INI file: whether the antenna follows each radio's band, the rig
// (a rigctld address) read for each radio, and per radio which antenna each band wants.
class CBandFollowSettings
{
public:
    static constexpr int RadioCount = 3;
    static constexpr int AntennaCount = 6;

    bool enabled = false;
    bool lockWhileTransmitting = false;
    QString rigs[RadioCount]; // "host:port", "[v6]:port", "host" (port 4532); empty: none

    // radio 0-based; 1..6, or 0 for none (leave the antenna alone).
    int antennaFor(int radio, const QString &band) const;
    void setAntennaFor(int radio, const QString &band, int antenna); // 0 clears

    // Reads the group; a missing file (nullptr) or group gives the defaults. A value out of range
    // reads as none (or false) and is logged once.
    void load(const QSettings *file);
    // Writes every key of the group: the table as one key per mapped band, keys of unmapped bands
    // removed. Other keys in the group stay.
    void save(QSettings &file) const;

    static QString group() { return QStringLiteral("BandFollow"); }
    static QString tableKey(int radio, const QString &band); // "radio<r>_<band>", radio 0-based

    bool operator==(const CBandFollowSettings &other) const;
    bool operator!=(const CBandFollowSettings &other) const { return !(*this == other); }

private:
    QMap<QString, int> m_table[RadioCount]; // band -> antenna 1..6; unmapped bands absent
};
