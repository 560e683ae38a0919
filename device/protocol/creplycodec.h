#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "device/protocol/cdevicestatus.h"

// The box protocol without the port: command bytes, line framing, reply grammars and the
// two status decodings. The controller adds only the port, the waits and the log lines.
namespace CReplyCodec {
// Longest line handed to a parser. A device that sends bytes without a line feed would
// otherwise grow the buffers without bound; a longer run is cut into lines of this size.
constexpr int MaxLineLength = 4096;
// Read buffer of the serial port: room for two full lines, so a cut line plus the start
// of the next one always fit.
constexpr int PortReadBufferSize = 2 * MaxLineLength;

// Bytes as the program composes them ("M045\r\n\n", "K3\n").
QByteArray headingCommand(double heading);        // "M" ddd CR LF LF
QByteArray motionCommand(char letter);            // "L", "R", "S": letter CR LF LF
QByteArray switchCommand(const QByteArray &code); // "K3", "C", "K0", ...: code LF
// Letter of the split command for antenna index 0..5 ('A'..'F'), 0 for other indexes.
char splitLetter(int index);

// The bytes that go on the wire: every LF becomes CR LF, as a text-mode serial layer on
// the box's home platform would send them. Nothing else changes.
QByteArray toWire(const QByteArray &programBytes);

// Length of the next line at the start of data: up to and including the first LF, or
// maxLength bytes when no LF comes within them; 0 while no whole line has arrived.
int nextLineLength(const QByteArray &data, int maxLength = MaxLineLength);
// Drops one CR directly before the final LF; every other byte stays.
QByteArray normalizeLine(const QByteArray &rawLine);
// Splits a byte stream into normalised lines; whatever does not yet form a line is left
// in *rest.
QList<QByteArray> splitLines(const QByteArray &stream, QByteArray *rest, int maxLength = MaxLineLength);

// Latin-1 text of an accumulation, cut at the first NUL byte.
QString replyText(const QByteArray &accumulation);
// replyText without any LF.
QString replyTextWithoutLineFeeds(const QByteArray &accumulation);
// True when the accumulation carries the box's error marker "?>".
bool hasErrorMarker(const QByteArray &accumulation);

// "C" reply: true when the text starts with "az" in any case; *heading gets the three
// characters after the separator as a number (0.0 when they do not convert).
bool parseAngleReply(const QByteArray &accumulation, double *heading);

enum class StatusReplyKind {
    Good,         // well-formed: status bytes (and heading) taken
    ContentError, // long enough, wrong leader
    Short,        // 1 to 5 bytes (1 to 4 for the single-byte reply)
    Empty         // nothing arrived
};

struct StatusReply
{
    StatusReplyKind kind = StatusReplyKind::Empty;
    quint8 byte1 = 0;
    quint8 byte2 = 0;
    double heading = 0.0; // "KG" only
    QString text;         // Latin-1 text without line feeds, for the log
};

// "K0" reply: "ST=", byte1, byte2.
StatusReply parseStatusReply(const QByteArray &accumulation);
// "ST=", the status byte and the LF.
constexpr int SingleByteStatusReplyLength = 5;
// "K0" reply of the single-byte switch: "ST=" and one status byte (in byte1), 5 bytes with the LF.
// It is judged on the latest line alone, so a stale line read before it does not spoil it.
StatusReply parseSingleByteStatusReply(const QByteArray &line);
// "KG" reply: "T", one character, byte1, byte2, three heading digits.
StatusReply parseStatusAndAngleReply(const QByteArray &accumulation);

// Generic box: byte1 bits 0-3 antennas 1-4, bits 4-7 relay box number; byte2 bits 0-3 TX
// flags, bit 4 transmitting, bit 5 rotor 1, bit 6 rotor 0, bit 7 rotating.
void decodeGenericStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2);
// Switch box: the generic decoding, then six antennas, three radios, SEND and SPLIT.
void decodeSwitchStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2);
// Single-byte switch: bits 0-5 the six antennas (held in spare[0..5]), bit 6 spareFlag, bit 7
// transmitting and send; the box answers for itself only (relay box 0).
void decodeSingleByteStatus(CDeviceStatus &status, quint8 byte);
} // namespace CReplyCodec
