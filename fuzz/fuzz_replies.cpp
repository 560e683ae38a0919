// Everything a box's bytes reach before the port and the log: line framing, the three reply
// grammars and both status decodings.
#include "device/cdevicestatus.h"
#include "device/creplycodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), int(size));

    QByteArray rest;
    const QList<QByteArray> lines = CReplyCodec::splitLines(stream, &rest);
    QByteArray accumulation;
    for (const QByteArray &line : lines) {
        if (line.size() > CReplyCodec::MaxLineLength)
            __builtin_trap();
        accumulation += line;
        double heading = 0.0;
        CReplyCodec::parseAngleReply(accumulation, &heading);
        CReplyCodec::hasErrorMarker(accumulation);
        CReplyCodec::replyTextWithoutLineFeeds(accumulation);
    }
    if (rest.size() > CReplyCodec::MaxLineLength)
        __builtin_trap();

    for (const QByteArray &candidate : {stream, accumulation}) {
        const CReplyCodec::StatusReply k0 = CReplyCodec::parseStatusReply(candidate);
        const CReplyCodec::StatusReply kg = CReplyCodec::parseStatusAndAngleReply(candidate);
        CDeviceStatus generic;
        CReplyCodec::decodeGenericStatus(generic, k0.byte1, k0.byte2);
        CDeviceStatus sw;
        CReplyCodec::decodeSwitchStatus(sw, kg.byte1, kg.byte2);
        // A decoding never reports more than one radio.
        if (int(sw.radioSelected[0]) + int(sw.radioSelected[1]) + int(sw.radioSelected[2]) > 1)
            __builtin_trap();
    }
    int offset = 0;
    while (offset < stream.size()) {
        const int n = CReplyCodec::nextLineLength(stream.mid(offset));
        if (n <= 0)
            break;
        CReplyCodec::normalizeLine(stream.mid(offset, n));
        offset += n;
    }
    return 0;
}
