#include "device/cwaitrules.h"

#include <QByteArray>
#include <QSet>
#include <QtGlobal>

bool CWaitRules::isStrict()
{
    static const bool strict = qEnvironmentVariableIsSet(StrictVariable);
    return strict;
}

void CWaitRules::broken(const char *rule, const Site &site)
{
    if (isStrict())
        qFatal("Wait rule broken: %s, in %s at %s:%d", rule, site.function, site.file, site.line);
    // Once per call site: a broken rule in a pass would otherwise fill the log.
    static QSet<QByteArray> reported;
    const QByteArray where = QByteArray(site.file) + ':' + QByteArray::number(site.line);
    if (reported.contains(where))
        return;
    reported.insert(where);
    qCritical("Wait rule broken: %s, in %s at %s:%d", rule, site.function, site.file, site.line);
}
