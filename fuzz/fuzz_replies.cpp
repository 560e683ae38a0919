// Everything a box's bytes reach before the port: line framing, the reply collection of the three
// queries, their grammars, both status decodings and the byte-by-byte reply dump. Besides crashes
// and undefined behaviour, the properties the controller relies on are checked and trap when broken.
#include "device/protocol/cdevicestatus.h"
#include "device/protocol/creplycodec.h"
#include "device/cvorlaneremotecontrol.h"

#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The dump formats every byte of a line; its output is not needed here.
void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

// What the controller does after a query: one line per try taken from the front of the
// buffer, accumulated, with the error marker and the length checks after each line.
QByteArray collect(QByteArray &buffer, int tries, bool statusQuery, bool *error)
{
    QByteArray accumulation;
    *error = false;
    for (int n = tries; n > 0; --n) {
        const int length = CReplyCodec::nextLineLength(buffer.left(CReplyCodec::MaxLineLength));
        if (length == 0)
            continue;
        check(length <= CReplyCodec::MaxLineLength);
        const QByteArray raw = buffer.left(length);
        buffer.remove(0, length);
        const QByteArray line = CReplyCodec::normalizeLine(raw);
        // Only one CR before the final LF may go; nothing else changes.
        check(line.size() == raw.size() || (line.size() == raw.size() - 1 && raw.endsWith("\r\n")));
        logReply(QStringLiteral("K0"), line);
        accumulation.append(line);
        if (!statusQuery) {
            double heading = 0.0;
            if (CReplyCodec::parseAngleReply(accumulation, &heading))
                break;
            continue;
        }
        if (CReplyCodec::hasErrorMarker(accumulation)) {
            *error = true;
            break;
        }
        if (accumulation.size() > 5)
            break;
    }
    return accumulation;
}

void checkStatusReply(const QByteArray &accumulation, const CReplyCodec::StatusReply &reply, const char *leader,
                      int firstByte)
{
    const QString text = CReplyCodec::replyTextWithoutLineFeeds(accumulation);
    check(!text.contains(QLatin1Char('\n')));
    check(reply.text == text);
    switch (reply.kind) {
    case CReplyCodec::StatusReplyKind::Empty:
        check(accumulation.isEmpty());
        break;
    case CReplyCodec::StatusReplyKind::Short:
        check(accumulation.size() >= 1 && accumulation.size() <= 5);
        break;
    case CReplyCodec::StatusReplyKind::ContentError:
        check(accumulation.size() > 5 && !text.startsWith(QLatin1String(leader)));
        break;
    case CReplyCodec::StatusReplyKind::Good:
        check(accumulation.size() > 5 && text.startsWith(QLatin1String(leader)));
        // The raw bytes are taken from the accumulation, whatever the text shows.
        check(reply.byte1 == quint8(accumulation.at(firstByte)));
        check(reply.byte2 == quint8(accumulation.at(firstByte + 1)));
        // A heading goes on into the antennas and is truncated to an int for the displays.
        check(std::isfinite(reply.heading));
        break;
    }
}

void checkDecodings(quint8 byte1, quint8 byte2)
{
    CDeviceStatus generic;
    CReplyCodec::decodeGenericStatus(generic, byte1, byte2);
    check(generic.relayBoxId >= 0 && generic.relayBoxId <= 15);
    check(!generic.valid && generic.angle == 0.0 && !generic.spareFlag);
    for (int i = 4; i < 8; ++i)
        check(!generic.antennaSelected[i] && !generic.txAntenna[i]);
    for (int i = 0; i < 8; ++i)
        check(!generic.radioSelected[i] && !generic.spare[i]);
    check(!generic.send && !generic.split);

    CDeviceStatus sw;
    CReplyCodec::decodeSwitchStatus(sw, byte1, byte2);
    check(sw.relayBoxId == 0);
    check(!sw.valid && sw.angle == 0.0 && !sw.spareFlag);
    // One radio at most, and the six antenna outputs are exactly byte1 bits 0 to 5.
    check(int(sw.radioSelected[0]) + int(sw.radioSelected[1]) + int(sw.radioSelected[2]) <= 1);
    for (int i = 0; i < 6; ++i)
        check(sw.antennaSelected[i] == bool((byte1 >> i) & 1));
    check(sw.split == bool((byte2 >> 1) & 1));
    // SEND is only ever lit together with byte2 bit 2.
    check(!sw.send || ((byte2 >> 2) & 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), int(size));

    // Framing: the lines and the rest put back together are the stream less the dropped CRs.
    QByteArray rest;
    const QList<QByteArray> lines = CReplyCodec::splitLines(stream, &rest);
    qsizetype total = rest.size();
    for (const QByteArray &line : lines) {
        check(!line.isEmpty() && line.size() <= CReplyCodec::MaxLineLength);
        check(line.indexOf('\n') < 0 || line.indexOf('\n') == line.size() - 1);
        total += line.size();
    }
    check(rest.size() < CReplyCodec::MaxLineLength && rest.indexOf('\n') < 0);
    check(total <= stream.size() && total >= stream.size() - lines.size());

    // The three queries, each on a buffer of its own, as a silent port would leave them.
    bool error = false;
    QByteArray buffer = stream;
    const QByteArray k0 = collect(buffer, 3, true, &error);
    if (!error)
        checkStatusReply(k0, CReplyCodec::parseStatusReply(k0), "ST=", 3);
    else
        check(CReplyCodec::hasErrorMarker(k0));

    buffer = stream;
    const QByteArray kg = collect(buffer, 4, true, &error);
    if (!error)
        checkStatusReply(kg, CReplyCodec::parseStatusAndAngleReply(kg), "T", 2);

    buffer = stream;
    const QByteArray c = collect(buffer, 3, false, &error);
    double heading = 0.0;
    if (CReplyCodec::parseAngleReply(c, &heading)) {
        check(CReplyCodec::replyTextWithoutLineFeeds(c).toLower().startsWith(QLatin1String("az")));
        check(std::isfinite(heading));
    }

    // Whole stream as one accumulation too: the parsers never look past what they were given.
    checkStatusReply(stream, CReplyCodec::parseStatusReply(stream), "ST=", 3);
    checkStatusReply(stream, CReplyCodec::parseStatusAndAngleReply(stream), "T", 2);

    if (size >= 2)
        checkDecodings(data[0], data[1]);
    return 0;
}
