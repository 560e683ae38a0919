/*
 * Turns box commands into bytes and received bytes into decoded status, with no port access.
 * Outgoing text is composed by the command functions and given its wire line ends by toWire.
 * Incoming bytes are cut into lines by splitLines, classified by a parse function, and the status
 * bytes of a good reply then go to the decoder of the box's layout. Nothing is kept between calls,
 * so the caller holds the unfinished rest and the accumulation.
 */
#include "device/protocol/creplycodec.h"

#include <cmath>

namespace {
// QString::toDouble also reads "inf" and "nan"; from a box they are as meaningless as any other
// text that is not a heading, and a non-finite heading cannot be truncated to a display value.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}
} // namespace

namespace CReplyCodec {

QByteArray headingCommand(double heading)
{
    // Truncation towards zero, three digits at least.
    const int degrees = static_cast<int>(std::trunc(heading));
    // 45.9 gives "M045" and 7 gives "M007". The value must be finite and fit an int, or the cast
    // above is undefined.
    return QString::asprintf("M%03d\r\n\n", degrees).toLatin1();
}

QByteArray motionCommand(char letter)
{
    return QByteArray(1, letter) + "\r\n\n";
}

QByteArray switchCommand(const QByteArray &code)
{
    return code + '\n';
}

char splitLetter(int index)
{
    if (index < 0 || index > 5)
        return 0;
    return static_cast<char>('A' + index);
}

QByteArray toWire(const QByteArray &programBytes)
{
    // A CR already before the LF is kept, so "M045\r\n\n" leaves as "M045\r\r\n\r\n". The
    // reservation covers the worst case, a string of LFs only.
    QByteArray wire;
    wire.reserve(programBytes.size() * 2);
    for (const char c : programBytes) {
        if (c == '\n')
            wire.append('\r');
        wire.append(c);
    }
    return wire;
}

int nextLineLength(const QByteArray &data, int maxLength)
{
    const int lf = data.indexOf('\n');
    if (lf >= 0 && lf < maxLength)
        return lf + 1;
    // With the default limit, an LF at index 4095 still ends a full line of 4096 bytes. At index
    // 4096 the line is cut first, and the LF follows as a line of its own.
    if (data.size() >= maxLength)
        return maxLength;
    return 0;
}

QByteArray normalizeLine(const QByteArray &rawLine)
{
    // Only one CR goes: "a\r\r\n" becomes "a\r\n". A piece cut at the length limit has no LF and
    // passes unchanged.
    if (rawLine.endsWith("\r\n"))
        return rawLine.left(rawLine.size() - 2) + '\n';
    return rawLine;
}

QList<QByteArray> splitLines(const QByteArray &stream, QByteArray *rest, int maxLength)
{
    QList<QByteArray> lines;
    int pos = 0;
    for (;;) {
        const QByteArray remaining = stream.mid(pos);
        const int length = nextLineLength(remaining, maxLength);
        if (length == 0)
            break;
        lines.append(normalizeLine(remaining.left(length)));
        pos += length;
    }
    // From "AZ=123\r\nST" the list gets "AZ=123\n" and the rest is "ST", to be put before the next
    // bytes read.
    if (rest)
        *rest = stream.mid(pos);
    return lines;
}

QString replyText(const QByteArray &accumulation)
{
    const int nul = accumulation.indexOf('\0');
    return QString::fromLatin1(nul >= 0 ? accumulation.left(nul) : accumulation);
}

QString replyTextWithoutLineFeeds(const QByteArray &accumulation)
{
    QString text = replyText(accumulation);
    text.remove(QLatin1Char('\n'));
    return text;
}

bool hasErrorMarker(const QByteArray &accumulation)
{
    return replyText(accumulation).contains(QLatin1String("?>"));
}

bool parseAngleReply(const QByteArray &accumulation, double *heading)
{
    const QString text = replyTextWithoutLineFeeds(accumulation);
    if (!text.toLower().startsWith(QLatin1String("az")))
        return false;
    // In "AZ=123" the digits start at index 3, after the two letters and one separator that is not
    // checked.
    if (heading)
        *heading = finiteOrZero(text.mid(3, 3).toDouble()); // 0.0 when it does not convert
    return true;
}

// A reply is good from minimumLength bytes on (line feed included) when its text starts with leader.
static StatusReply classify(const QByteArray &accumulation, const char *leader, int minimumLength)
{
    StatusReply reply;
    reply.text = replyTextWithoutLineFeeds(accumulation);
    // The raw length counts, not the text's: a zero status byte ends the text early, though the
    // reply is complete. Testing length before leader also guarantees the callers that the bytes
    // they index exist.
    const int length = accumulation.size();
    if (length == 0)
        reply.kind = StatusReplyKind::Empty;
    else if (length < minimumLength)
        reply.kind = StatusReplyKind::Short;
    else if (reply.text.startsWith(QLatin1String(leader)))
        reply.kind = StatusReplyKind::Good;
    else
        reply.kind = StatusReplyKind::ContentError;
    return reply;
}

StatusReply parseStatusReply(const QByteArray &accumulation)
{
    StatusReply reply = classify(accumulation, "ST=", 6);
    if (reply.kind == StatusReplyKind::Good) {
        // Taken from the raw bytes, because the text loses everything from a NUL on, and a box
        // with nothing selected may send zero.
        reply.byte1 = static_cast<quint8>(accumulation.at(3));
        reply.byte2 = static_cast<quint8>(accumulation.at(4));
    }
    return reply;
}

StatusReply parseStatusAndAngleReply(const QByteArray &accumulation)
{
    StatusReply reply = classify(accumulation, "T", 6);
    // Only the "T" is checked; the character after it may be anything. The status bytes therefore
    // sit at 2 and 3, one place earlier than in the "K0" reply.
    if (reply.kind == StatusReplyKind::Good) {
        reply.byte1 = static_cast<quint8>(accumulation.at(2));
        reply.byte2 = static_cast<quint8>(accumulation.at(3));
        reply.heading = finiteOrZero(reply.text.mid(4, 3).toDouble());
    }
    return reply;
}

StatusReply parseSingleByteStatusReply(const QByteArray &line)
{
    // byte2 stays 0, as this reply carries a single status byte.
    StatusReply reply = classify(line, "ST=", SingleByteStatusReplyLength);
    if (reply.kind == StatusReplyKind::Good)
        reply.byte1 = static_cast<quint8>(line.at(3));
    return reply;
}

static bool bit(quint8 byte, int n)
{
    return (byte >> n) & 1;
}

void decodeGenericStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2)
{
    for (int i = 0; i < 4; ++i) {
        status.antennaSelected[i] = bit(byte1, i);
        status.txAntenna[i] = bit(byte2, i);
    }
    // The upper half of byte1 is a number, not flags: 0x21 means antenna 1 on relay box 2.
    status.relayBoxId = byte1 >> 4;
    status.transmitting = bit(byte2, 4);
    // The rotor bits are crossed: bit 6 is rotor 0.
    status.rotorSelected[1] = bit(byte2, 5);
    status.rotorSelected[0] = bit(byte2, 6);
    status.rotating = bit(byte2, 7);
}

// Radio and send flags are only set here, never cleared, so the status passed in must be fresh.
// For example, byte1 0x44 with byte2 0x06 gives antenna 3, radio 1, split and send.
void decodeSwitchStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2)
{
    decodeGenericStatus(status, byte1, byte2);
    // Replaces the number the generic decoding took from bits 4-7, which here are antennas 5 and 6
    // and radios 1 and 2.
    status.relayBoxId = 0;
    status.antennaSelected[4] = bit(byte1, 4);
    status.antennaSelected[5] = bit(byte1, 5);

    // At most one radio is reported: radio 1 wins over 2, and radio 3 counts only when neither is
    // set.
    bool radio1or2 = true;
    if (bit(byte1, 6))
        status.radioSelected[0] = true;
    else if (bit(byte1, 7))
        status.radioSelected[1] = true;
    else {
        radio1or2 = false;
        if (bit(byte2, 0))
            status.radioSelected[2] = true;
    }

    // The send bit counts only with a radio selected; byte2 0x04 without any radio leaves send
    // unset.
    if (radio1or2) {
        if (bit(byte2, 2))
            status.send = true;
    } else if (bit(byte2, 0) && bit(byte2, 2)) {
        status.send = true;
    }
    status.split = bit(byte2, 1);
}

void decodeSingleByteStatus(CDeviceStatus &status, quint8 byte)
{
    // antennaSelected is not touched, so readers must look in spare. A byte of 0x84 sets spare[2],
    // transmitting and send.
    for (int i = 0; i < 6; ++i)
        status.spare[i] = bit(byte, i);
    status.spareFlag = bit(byte, 6);
    status.transmitting = bit(byte, 7);
    status.send = status.transmitting;
    status.relayBoxId = 0;
}

} // namespace CReplyCodec
