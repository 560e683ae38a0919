#pragma once

#include <QString>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A new pseudo-terminal whose other end a link opens by name as a serial port, raw (the bytes as
// written, no line discipline). Returns the test's end, or -1; `name` gets the port's path.
inline int openRawPty(QString *name)
{
    int master = -1;
    int slave = -1;
    char path[128] = {};
    if (::openpty(&master, &slave, path, nullptr, nullptr) != 0)
        return -1;
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);
    *name = QString::fromLatin1(path);
    return master;
}
