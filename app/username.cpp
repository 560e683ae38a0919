/*
 * Looks up a login name with the reentrant getpwuid_r; a failed lookup or an unknown id gives an
 * empty string.
 */
#include "app/username.h"

#ifndef Q_OS_WIN
#include <pwd.h>
#include <sys/types.h>
#endif

QString userNameOf(unsigned int uid)
{
#ifdef Q_OS_WIN
    (void)uid;
    return QString();
#else
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof(buffer), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString();
#endif
}
