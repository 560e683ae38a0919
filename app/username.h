#pragma once

#include <QString>

// The login name of a user id from the password database; empty when it has none (or off POSIX).
QString userNameOf(unsigned int uid);
