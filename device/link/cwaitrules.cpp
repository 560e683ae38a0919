#include "device/link/cwaitrules.h"

#include <QByteArray>
#include <QSet>
#include <QtGlobal>

#include <cstdio>

bool CWaitRules::isStrict()
{
    static const bool strict = qEnvironmentVariableIsSet(StrictVariable);
    return strict;
}

void CWaitRules::broken(const char *rule, const Site &site)
{
    if (isStrict()) {
        // Straight to stderr as well: a test's own message handler may keep what qFatal says.
        std::fprintf(stderr, "Wait rule broken: %s, in %s at %s:%d\n", rule, site.function, site.file, site.line);
        std::fflush(stderr);
        qFatal("Wait rule broken: %s, in %s at %s:%d", rule, site.function, site.file, site.line);
    }
    // Once per call site: a broken rule in a pass would otherwise fill the log.
    static QSet<QByteArray> reported;
    const QByteArray where = QByteArray(site.file) + ':' + QByteArray::number(site.line);
    if (reported.contains(where))
        return;
    reported.insert(where);
    qCritical("Wait rule broken: %s, in %s at %s:%d", rule, site.function, site.file, site.line);
}
