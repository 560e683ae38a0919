#pragma once

#include "device/protocol/creplycodec.h"

// What tells the two status queries apart: the command, its tries, the reply's grammar and the
// log lines, which name each query's virtual.
struct CStatusQuery
{
    const char *command;
    const char *title;
    // Tries of "KG"; those of "K0" are the model's.
    int tries;
    CReplyCodec::StatusReply (*parse)(const QByteArray &);
    const char *closedPort;
    const char *contentError;
    const char *shortReply;
    const char *empty;

    // The "KG" query (status and heading), or the plain "K0".
    static const CStatusQuery &of(bool withAngle);
};
