#pragma once

// A pseudo-terminal end set up as the box's serial line: raw bytes (no echo, no CR/LF
// translation) at the line's baud rate. The simulator and the bench's pty relay both use it.

#include <termios.h>

#include "device/protocol/cboxlink.h"

constexpr speed_t boxLineSpeed()
{
    static_assert(CBoxLink::BaudRate == 1200 || CBoxLink::BaudRate == 2400 || CBoxLink::BaudRate == 4800 ||
                      CBoxLink::BaudRate == 9600 || CBoxLink::BaudRate == 19200 || CBoxLink::BaudRate == 38400,
                  "add the termios constant of the new baud rate here");
    switch (CBoxLink::BaudRate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    default:
        return B9600;
    }
}

// False when the terminal's attributes cannot be read or set.
inline bool makeBoxLine(int fd)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, boxLineSpeed());
    cfsetospeed(&tio, boxLineSpeed());
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}
