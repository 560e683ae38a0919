/*
 * Moves the values of one INI group between a QSettings file and the object, with inGroup()
 * building each key. load() resets the object first, so nothing of an earlier load survives in it.
 * newToken() changes no object: the caller has to store its result in token and call save() to
 * keep it.
 */
#include "config/csharingsettings.h"

#include <QRandomGenerator>
#include <QSettings>

namespace {
QString inGroup(const char *key)
{
    return CSharingSettings::group() + QLatin1Char('/') + QLatin1String(key);
}
} // namespace

void CSharingSettings::load(const QSettings *file)
{
    *this = CSharingSettings();
    if (!file)
        return;
    const QString on = file->value(inGroup("enabled")).toString().trimmed().toLower();
    enabled = on == QLatin1String("true") || on == QLatin1String("1");
    const QString where = file->value(inGroup("address")).toString().trimmed();
    if (!where.isEmpty())
        address = where;
    bool ok = false;
    // An absent key gives empty text, which toUInt() refuses; 0 and 70000 parse but fail the range
    // test, so port keeps its default in each case. The test has to precede the cast, which would
    // turn 70000 into 4464.
    const uint number = file->value(inGroup("port")).toString().trimmed().toUInt(&ok);
    if (ok && number >= 1 && number <= 65535)
        port = quint16(number);
    token = file->value(inGroup("token")).toString().trimmed();
    for (const QString &entry : file->value(inGroup("allowed")).toString().split(QLatin1Char(','))) {
        if (!entry.trimmed().isEmpty())
            allowed << entry.trimmed();
    }
}

void CSharingSettings::save(QSettings &file) const
{
    file.setValue(inGroup("enabled"), enabled);
    file.setValue(inGroup("address"), address);
    file.setValue(inGroup("port"), port);
    file.setValue(inGroup("token"), token);
    // One text, so that QSettings does not write a list of one as a plain value and back.
    file.setValue(inGroup("allowed"), allowed.join(QLatin1Char(',')));
}

QString CSharingSettings::newToken()
{
    // Four 32-bit words give the 16 bytes, and toHex() makes two digits of each.
    quint32 words[TokenBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), TokenBytes);
    return QString::fromLatin1(bytes.toHex());
}

bool CSharingSettings::operator==(const CSharingSettings &other) const
{
    return enabled == other.enabled && address == other.address && port == other.port && token == other.token
           && allowed == other.allowed;
}
