/*
 * Holds the antenna wanted per radio and band, and moves it to and from the INI file. Only
 * antennas 1 to 6 on bands known to CBandPlan enter the table, so an absent entry is the single
 * form of "none" and operator== can compare the maps directly. load() and save() share tableKey()
 * and the band list, so renaming a band there would leave its stored keys unread.
 */
#include "bandfollow/cbandfollowsettings.h"

#include "app/logtext.h"
#include "bandfollow/cbandplan.h"

#include <QSet>
#include <QSettings>

namespace {
// Loads run again and again: a bad value is logged the first time it is seen only.
void logBadValueOnce(const QString &key, const QString &value, const char *reads)
{
    // The whole message is the key, so another bad value under the same key is logged again.
    // Values that agree in their first 64 characters count as one.
    static QSet<QString> logged;
    const QString line = QStringLiteral("CBandFollowSettings - [BandFollow] %1=%2 is out of range: read as %3")
                             .arg(key, logEscaped(value.left(64)), QLatin1String(reads));
    if (logged.contains(line))
        return;
    logged.insert(line);
    qDebug("%s", qUtf8Printable(line));
}

QString inGroup(const QString &key)
{
    return CBandFollowSettings::group() + QLatin1Char('/') + key;
}

bool readBool(const QSettings *file, const QString &key)
{
    if (!file || !file->contains(inGroup(key)))
        return false;
    const QString stored = file->value(inGroup(key)).toString();
    // Case and surrounding blanks do not matter: " TRUE " reads as true. A key that is present but
    // empty is neither word, so it is logged and reads as false.
    const QString text = stored.trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text != QLatin1String("false") && text != QLatin1String("0"))
        logBadValueOnce(key, stored, "false");
    return false;
}
} // namespace

int CBandFollowSettings::antennaFor(int radio, const QString &band) const
{
    if (radio < 0 || radio >= RadioCount)
        return 0;
    return m_table[radio].value(band, 0);
}

void CBandFollowSettings::setAntennaFor(int radio, const QString &band, int antenna)
{
    if (radio < 0 || radio >= RadioCount || CBandPlan::indexOf(band) < 0)
        return;
    // Any number outside 1 to 6 clears the entry: 0 and 7 both remove it.
    if (antenna >= 1 && antenna <= AntennaCount)
        m_table[radio].insert(band, antenna);
    else
        m_table[radio].remove(band);
}

QString CBandFollowSettings::tableKey(int radio, const QString &band)
{
    // The radio is counted from 1 in the file: radio 0 on "20m" gives "radio1_20m".
    return QStringLiteral("radio%1_%2").arg(radio + 1).arg(band);
}

void CBandFollowSettings::load(const QSettings *file)
{
    *this = CBandFollowSettings();
    // Everything was just reset to defaults, so a key absent from the file does not keep its value
    // from an earlier load. readBool() copes with a null file itself; the reads further down do
    // not, hence the return between them.
    enabled = readBool(file, QStringLiteral("enabled"));
    lockWhileTransmitting = readBool(file, QStringLiteral("lockWhileTransmitting"));
    if (!file)
        return;
    for (int r = 0; r < RadioCount; ++r)
        rigs[r] = file->value(inGroup(QStringLiteral("rig%1").arg(r + 1))).toString().trimmed();
    for (int r = 0; r < RadioCount; ++r) {
        for (const CBandPlan::Band &band : CBandPlan::bands()) {
            const QString key = tableKey(r, band.name);
            if (!file->contains(inGroup(key)))
                continue;
            const QString text = file->value(inGroup(key)).toString();
            bool ok = false;
            const int antenna = text.trimmed().toInt(&ok);
            // "0" and blank text are valid ways to say none and pass silently; "7" or "x" is
            // logged and leaves the band unmapped.
            if (ok && antenna >= 1 && antenna <= AntennaCount)
                m_table[r].insert(band.name, antenna);
            else if (!text.trimmed().isEmpty() && (!ok || antenna != 0))
                logBadValueOnce(key, text, "none");
        }
    }
}

void CBandFollowSettings::save(QSettings &file) const
{
    file.beginGroup(group());
    file.setValue(QStringLiteral("enabled"), enabled);
    file.setValue(QStringLiteral("lockWhileTransmitting"), lockWhileTransmitting);
    for (int r = 0; r < RadioCount; ++r)
        file.setValue(QStringLiteral("rig%1").arg(r + 1), rigs[r]);
    for (int r = 0; r < RadioCount; ++r) {
        for (const CBandPlan::Band &band : CBandPlan::bands()) {
            const int antenna = antennaFor(r, band.name);
            // An unmapped band's key has to be removed, or the next load() would bring its old
            // antenna back.
            if (antenna > 0)
                file.setValue(tableKey(r, band.name), antenna);
            else
                file.remove(tableKey(r, band.name));
        }
    }
    file.endGroup();
}

bool CBandFollowSettings::operator==(const CBandFollowSettings &other) const
{
    if (enabled != other.enabled || lockWhileTransmitting != other.lockWhileTransmitting)
        return false;
    for (int r = 0; r < RadioCount; ++r) {
        if (rigs[r] != other.rigs[r] || m_table[r] != other.m_table[r])
            return false;
    }
    return true;
}
