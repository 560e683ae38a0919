// The single-byte switch's status query as its bytes reach it: lines taken from the front of the
// buffer as the shared collection takes them, only the latest line judged, a busy marker asking
// again, then the reply grammar and the single-byte decoding. Besides crashes and undefined
// behaviour, the properties the controller relies on are checked and trap when broken.
#include "device/protocol/cdevicestatus.h"
#include "device/protocol/creplycodec.h"
#include "device/cvorlaneremotecontrol.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

bool bit(quint8 byte, int n)
{
    return (byte >> n) & 1;
}

void checkDecoding(quint8 byte)
{
    CDeviceStatus status;
    CReplyCodec::decodeSingleByteStatus(status, byte);
    for (int i = 0; i < 6; ++i)
        check(status.spare[i] == bit(byte, i));
    check(!status.spare[6] && !status.spare[7]);
    check(status.spareFlag == bit(byte, 6));
    check(status.transmitting == bit(byte, 7) && status.send == status.transmitting);
    check(status.relayBoxId == 0);
    // The single byte never lands in the fields of the two-byte decodings.
    check(!status.valid && !status.split && !status.rotating && status.angle == 0.0);
    for (int i = 0; i < 8; ++i)
        check(!status.antennaSelected[i] && !status.txAntenna[i] && !status.radioSelected[i]);
    check(!status.rotorSelected[0] && !status.rotorSelected[1]);
}

void checkReply(const QByteArray &line)
{
    const CReplyCodec::StatusReply reply = CReplyCodec::parseSingleByteStatusReply(line);
    const QString text = CReplyCodec::replyTextWithoutLineFeeds(line);
    check(reply.text == text);
    switch (reply.kind) {
    case CReplyCodec::StatusReplyKind::Empty:
        check(line.isEmpty());
        break;
    case CReplyCodec::StatusReplyKind::Short:
        check(line.size() >= 1 && line.size() < CReplyCodec::SingleByteStatusReplyLength);
        break;
    case CReplyCodec::StatusReplyKind::ContentError:
        check(line.size() >= CReplyCodec::SingleByteStatusReplyLength && !text.startsWith(QLatin1String("ST=")));
        break;
    case CReplyCodec::StatusReplyKind::Good:
        check(line.size() >= CReplyCodec::SingleByteStatusReplyLength && text.startsWith(QLatin1String("ST=")));
        // The status byte is the raw fourth byte, whatever the text shows.
        check(reply.byte1 == quint8(line.at(3)) && reply.byte2 == 0);
        checkDecoding(reply.byte1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char *>(data), int(size));

    // Rounds of the query as a box that answers at once would feed them: each busy reply asks
    // again (two rounds fit the query's budget), each round reads up to ten lines.
    QByteArray latest;
    bool busy = false;
    for (int round = 0; round < 2; ++round) {
        busy = false;
        latest.clear();
        for (int tries = 10; tries > 0; --tries) {
            const int length = CReplyCodec::nextLineLength(buffer.left(CReplyCodec::MaxLineLength));
            if (length == 0)
                break;
            const QByteArray line = CReplyCodec::normalizeLine(buffer.left(length));
            buffer.remove(0, length);
            check(!line.isEmpty() && line.size() <= CReplyCodec::MaxLineLength);
            logReply(QStringLiteral("K0"), line);
            latest = line;
            busy = CReplyCodec::hasErrorMarker(latest);
            if (busy || latest.size() >= CReplyCodec::SingleByteStatusReplyLength)
                break;
        }
        if (!busy)
            break;
    }
    if (busy)
        check(CReplyCodec::replyText(latest).contains(QLatin1String("?>")));
    else
        checkReply(latest);

    // The whole input as one line too: the parser never looks past what it was given.
    checkReply(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (size >= 1)
        checkDecoding(data[0]);
    return 0;
}
