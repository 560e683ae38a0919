/*
 * Checks the codec between raw bytes and the status record in both directions, mostly through
 * tables of exact byte strings. Outgoing commands are built and turned into their wire form;
 * incoming bytes are cut into lines, parsed into status bytes or a heading, and the status bytes
 * are decoded into a CDeviceStatus. Lines keep their LF but lose the CR before it, and the parsers
 * are fed text in that form. The decoders write into a record the caller supplies and change only
 * the fields they know, so what was in it before matters.
 */
#include <QtTest>

#include "device/protocol/cdevicestatus.h"
#include "device/protocol/creplycodec.h"

using namespace CReplyCodec;

// Needed so that the enum can be stored in a QVariant, which is how a table column carries it to
// QFETCH.
Q_DECLARE_METATYPE(CReplyCodec::StatusReplyKind)

namespace {
// Index 0 is the leftmost character, so "10100000" means the first and third flags are set, the
// reverse of how the byte would be written in binary.
QString bits(const bool *flags, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += flags[i] ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// Every decoded field in one line, so a table row states the whole record.
QString describe(const CDeviceStatus &s)
{
    // The first arg() call fills %1 to %3 together; each later call fills the lowest number still
    // left, so the order of the calls must match the order of the fields.
    return QStringLiteral("ant=%1 tx=%2 radio=%3 xmit=%4 rotor=%5 rot=%6 send=%7 split=%8 id=%9")
        .arg(bits(s.antennaSelected, 8), bits(s.txAntenna, 8), bits(s.radioSelected, 8))
        .arg(int(s.transmitting))
        .arg(bits(s.rotorSelected, 2))
        .arg(int(s.rotating))
        .arg(int(s.send))
        .arg(int(s.split))
        .arg(s.relayBoxId);
}
} // namespace

// The _data slots supply the rows for the tests of the same name. The codec functions are free
// functions in a namespace, so the tests need no shared fixture and may run in any order.
class TestReplyCodec : public QObject
{
    Q_OBJECT

private slots:
    void commandWireBytes_data();
    void commandWireBytes();
    void splitLetters();
    void lineSplitting_data();
    void lineSplitting();
    void lineSplittingInChunks();
    void replyText_data();
    void replyText();
    void angleReply_data();
    void angleReply();
    void statusReply_data();
    void statusReply();
    void singleByteStatusReply_data();
    void singleByteStatusReply();
    void singleByteDecoding_data();
    void singleByteDecoding();
    void statusAndAngleReply_data();
    void statusAndAngleReply();
    void genericDecoding_data();
    void genericDecoding();
    void switchDecoding_data();
    void switchDecoding();
    void switchDecodingKeepsEarlierFlags();
    void decodingLeavesOtherFieldsAlone();
};

void TestReplyCodec::commandWireBytes_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("wire");

    // The fraction is dropped and the number padded to three digits. A heading ends with an extra
    // CR and two line ends, unlike the switch commands below.
    QTest::newRow("heading 45.9") << headingCommand(45.9) << QByteArray("M045\r\r\n\r\n");
    QTest::newRow("heading 0") << headingCommand(0.0) << QByteArray("M000\r\r\n\r\n");
    QTest::newRow("heading 7") << headingCommand(7.0) << QByteArray("M007\r\r\n\r\n");
    // Truncating gives 359; rounding would ask for 360.
    QTest::newRow("heading 359.99") << headingCommand(359.99) << QByteArray("M359\r\r\n\r\n");
    QTest::newRow("heading 180") << headingCommand(180.0) << QByteArray("M180\r\r\n\r\n");
    QTest::newRow("ccw") << motionCommand('L') << QByteArray("L\r\r\n\r\n");
    QTest::newRow("cw") << motionCommand('R') << QByteArray("R\r\r\n\r\n");
    QTest::newRow("stop") << motionCommand('S') << QByteArray("S\r\r\n\r\n");
    // Switch commands, queries included, end with a single CR LF.
    QTest::newRow("antenna 3") << switchCommand("K3") << QByteArray("K3\r\n");
    QTest::newRow("rotor toggle") << switchCommand("K9") << QByteArray("K9\r\n");
    QTest::newRow("heading query") << switchCommand("C") << QByteArray("C\r\n");
    QTest::newRow("status query") << switchCommand("K0") << QByteArray("K0\r\n");
    QTest::newRow("status and heading query") << switchCommand("KG") << QByteArray("KG\r\n");
    // The letter is looked up by index from 0, so antenna 5 is index 4 and gives E.
    QTest::newRow("split antenna 5") << switchCommand(QByteArray("K") + splitLetter(4)) << QByteArray("KE\r\n");
    // The conversion leaves a CR without an LF alone and adds no line end of its own; the command
    // builders have to supply it.
    QTest::newRow("lone CR stays") << QByteArray("A\rB") << QByteArray("A\rB");
}

void TestReplyCodec::commandWireBytes()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, wire);
    QCOMPARE(toWire(program), wire);
}

void TestReplyCodec::splitLetters()
{
    const QByteArray expected = "ABCDEF";
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(splitLetter(i), expected.at(i));
    // An index outside 0 to 5 gives a NUL character, not a letter; -1 and 6 are the nearest values
    // on either side.
    QCOMPARE(splitLetter(-1), '\0');
    QCOMPARE(splitLetter(6), '\0');
}

void TestReplyCodec::lineSplitting_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("rest");

    // The CR before the LF is dropped and the LF stays, so a line that ends in LF can be told from
    // one that was cut at the length cap.
    QTest::newRow("CR LF") << QByteArray("AZ=123\r\n") << QList<QByteArray>{"AZ=123\n"} << QByteArray();
    QTest::newRow("bare LF") << QByteArray("AZ=123\n") << QList<QByteArray>{"AZ=123\n"} << QByteArray();
    QTest::newRow("only one CR dropped") << QByteArray("AZ\r\r\n") << QList<QByteArray>{"AZ\r\n"} << QByteArray();
    QTest::newRow("CR inside kept") << QByteArray("A\rB\r\n") << QList<QByteArray>{"A\rB\n"} << QByteArray();
    QTest::newRow("empty line") << QByteArray("\r\n") << QList<QByteArray>{"\n"} << QByteArray();
    // Whole lines come out in order, and the unfinished tail goes to the rest, to be continued by
    // the next bytes.
    QTest::newRow("two lines and a rest")
        << QByteArray("ERR\r\nAZ=123\r\nST") << QList<QByteArray>{"ERR\n", "AZ=123\n"} << QByteArray("ST");
    QTest::newRow("no line end yet") << QByteArray("AZ=1") << QList<QByteArray>{} << QByteArray("AZ=1");
    // The CR stays in the rest because its LF may come with the next read; dropping it now would
    // lose a CR that turns out to be data.
    QTest::newRow("CR waiting for its LF") << QByteArray("AZ=1\r") << QList<QByteArray>{} << QByteArray("AZ=1\r");
    // The splitter cannot know that this LF is a status byte and makes two lines of the reply. The
    // status parser gets both lines in one accumulation and reads across the break.
    QTest::newRow("status byte equal to LF")
        << QByteArray("ST=\n\x48\r\n") << QList<QByteArray>{"ST=\n", "\x48\n"} << QByteArray();
    // The length is given because a QByteArray made from a plain literal would end at the first
    // NUL, here before any other byte.
    QTest::newRow("NUL bytes pass") << QByteArray("\0ST=\r\n", 6) << QList<QByteArray>{QByteArray("\0ST=\n", 5)}
                                    << QByteArray();

    // 904 bytes more than one capped line, so one cut leaves a rest of 904, itself too short to be
    // cut again.
    const QByteArray run(MaxLineLength + 904, 'x');
    QTest::newRow("run without LF is cut at the cap")
        << run << QList<QByteArray>{QByteArray(MaxLineLength, 'x')} << QByteArray(904, 'x');
    // The cap counts the LF: MaxLineLength - 1 characters and the LF fill it exactly, and the line
    // comes out whole.
    QTest::newRow("longest whole line") << QByteArray(MaxLineLength - 1, 'x') + '\n'
                                        << QList<QByteArray>{QByteArray(MaxLineLength - 1, 'x') + '\n'} << QByteArray();
    // The characters alone reach the cap and are cut off as a line without LF, which leaves the LF
    // to form an empty line.
    QTest::newRow("LF one past the cap") << QByteArray(MaxLineLength, 'x') + '\n'
                                         << QList<QByteArray>{QByteArray(MaxLineLength, 'x'), "\n"} << QByteArray();
    // One byte less than the cap is still held back, as the next byte may be its LF.
    QTest::newRow("below the cap waits") << QByteArray(MaxLineLength - 1, 'x') << QList<QByteArray>{}
                                         << QByteArray(MaxLineLength - 1, 'x');
}

void TestReplyCodec::lineSplitting()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, rest);

    // Receives the bytes after the last line that was handed out; a caller puts new bytes behind
    // them before the next call.
    QByteArray left;
    QCOMPARE(splitLines(stream, &left), lines);
    QCOMPARE(left, rest);
}

void TestReplyCodec::lineSplittingInChunks()
{
    // The same stream, fed one byte at a time, gives the same lines as in one piece.
    const QByteArray stream("K0\r\nST=\x05\x48\r\nAZ=045\r\r\nx");
    QByteArray wholeRest;
    const QList<QByteArray> whole = splitLines(stream, &wholeRest);
    // Guards the comparison below: two empty lists would be equal too. The three lines are K0, ST
    // and AZ, with x left over.
    QCOMPARE(whole.size(), 3);

    QList<QByteArray> pieces;
    QByteArray pending;
    for (const char c : stream) {
        pending.append(c);
        // The buffer is both the input and the place for the rest, so splitLines must allow the
        // two to be the same object. After "K0\r" it still holds three bytes; the LF then yields
        // "K0\n" and empties it.
        pieces += splitLines(pending, &pending);
    }
    QCOMPARE(pieces, whole);
    QCOMPARE(pending, wholeRest);
}

void TestReplyCodec::replyText_data()
{
    QTest::addColumn<QByteArray>("accumulation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("withoutLineFeeds");
    QTest::addColumn<bool>("error");

    QTest::newRow("plain") << QByteArray("AZ=123\n") << "AZ=123\n"
                           << "AZ=123" << false;
    // The text ends at the first NUL, as a C string would, so a leading NUL hides the whole reply.
    QTest::newRow("NUL first") << QByteArray("\0ST=\x05\x48\n", 7) << ""
                               << "" << false;
    QTest::newRow("NUL inside cuts") << QByteArray("ST=\0\x48\n", 6) << "ST="
                                     << "ST=" << false;
    // Each byte becomes one character of the same value, so bytes above 0x7f survive the
    // conversion to text.
    QTest::newRow("latin-1 byte") << QByteArray("ST=\xe9\x01\n") << QString::fromLatin1("ST=\xe9\x01\n")
                                  << QString::fromLatin1("ST=\xe9\x01") << false;
    // The marker is found in the middle of the text too, not only at its start.
    QTest::newRow("error marker") << QByteArray("x?>y\n") << "x?>y\n"
                                  << "x?>y" << true;
    QTest::newRow("marker after NUL is cut off") << QByteArray("\0?>\n", 4) << ""
                                                 << "" << false;
    // The marker must be unbroken in the text as received. It appears once the line feeds are
    // taken out, but that form is not the one searched.
    QTest::newRow("marker split over lines") << QByteArray("?\n>\n") << "?\n>\n"
                                             << "?>" << false;
}

void TestReplyCodec::replyText()
{
    QFETCH(QByteArray, accumulation);
    QFETCH(QString, text);
    QFETCH(QString, withoutLineFeeds);
    QFETCH(bool, error);

    // The qualifier is needed because the test slot has the same name and would hide the function.
    QCOMPARE(CReplyCodec::replyText(accumulation), text);
    QCOMPARE(replyTextWithoutLineFeeds(accumulation), withoutLineFeeds);
    QCOMPARE(hasErrorMarker(accumulation), error);
}

void TestReplyCodec::angleReply_data()
{
    QTest::addColumn<QByteArray>("accumulation");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("heading");

    // The letters match in either case, and both a colon and an equals sign are taken as
    // separator.
    QTest::newRow("az:045") << QByteArray("az:045\n") << true << 45.0;
    QTest::newRow("AZ=123") << QByteArray("AZ=123\n") << true << 123.0;
    QTest::newRow("Az=7") << QByteArray("Az=7\n") << true << 7.0;
    // The prefix alone makes the reply valid; with no digits the heading reads as 0.
    QTest::newRow("AZ= alone") << QByteArray("AZ=\n") << true << 0.0;
    // The blank counts as one of the three characters read after the prefix, and 45 remains.
    QTest::newRow("blanks ignored") << QByteArray("AZ= 45\n") << true << 45.0;
    // Text that is no number does not turn the reply into a failure: the result is true with
    // heading 0, so a caller cannot tell it from a real 0.
    QTest::newRow("not a number") << QByteArray("AZ=1x3\n") << true << 0.0;
    // Three characters after the prefix are read, so 1234 gives 123.
    QTest::newRow("only three digits") << QByteArray("AZ=1234\n") << true << 123.0;
    // A heading in a later line is not searched for; the accumulation has to begin with it.
    QTest::newRow("first line decides") << QByteArray("ERR\nAZ=123\n") << false << -1.0;
    QTest::newRow("empty") << QByteArray() << false << -1.0;
    QTest::newRow("NUL first") << QByteArray("\0AZ=123\n", 8) << false << -1.0;
    QTest::newRow("leading blank") << QByteArray(" AZ=123\n") << false << -1.0;
    QTest::newRow("status reply") << QByteArray("ST=\x05\x48\n") << false << -1.0;
    // A number parser also reads "inf" and "nan"; a heading must stay finite (it is truncated to
    // an int for the displays), so such text reads as 0 like any other text that is no number.
    QTest::newRow("inf reads as 0") << QByteArray("AZ=inf\n") << true << 0.0;
    QTest::newRow("nan reads as 0") << QByteArray("az=nan\n") << true << 0.0;
    QTest::newRow("INF reads as 0") << QByteArray("Az:INF\n") << true << 0.0;
}

void TestReplyCodec::angleReply()
{
    QFETCH(QByteArray, accumulation);
    QFETCH(bool, ok);
    QFETCH(double, heading);

    // A start value that no row expects from a successful parse: where the reply is refused,
    // finding -1 again shows that the output was left untouched.
    double value = -1.0;
    QCOMPARE(parseAngleReply(accumulation, &value), ok);
    QCOMPARE(value, heading);
}

void TestReplyCodec::statusReply_data()
{
    QTest::addColumn<QByteArray>("accumulation");
    QTest::addColumn<StatusReplyKind>("kind");
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte2");
    QTest::addColumn<QString>("text");

    // Three characters of leader, then the status bytes at offsets 3 and 4. The text is the reply
    // without its line feeds.
    QTest::newRow("good") << QByteArray("ST=\x05\x48\n") << StatusReplyKind::Good << 0x05 << 0x48
                          << QString::fromLatin1("ST=\x05\x48");
    // Values above 0x7f must come out as 0xf3 and 0xff, not as negative numbers from a signed
    // char.
    QTest::newRow("high bytes") << QByteArray("ST=\xf3\xff\n") << StatusReplyKind::Good << 0xf3 << 0xff
                                << QString::fromLatin1("ST=\xf3\xff");
    // The text stops at the NUL, but the status bytes are taken from the raw accumulation, so 0 is
    // a valid first byte.
    QTest::newRow("NUL status byte still decodes")
        << QByteArray("ST=\0\x48\n", 6) << StatusReplyKind::Good << 0 << 0x48 << "ST=";
    // Offsets 3 and 4 are counted across the line break, giving 0x0a and 0x48. Taking the line
    // feeds out first would shift the second byte into the first one's place.
    QTest::newRow("status byte equal to LF, rest in the next line")
        << QByteArray("ST=\n\x48\n") << StatusReplyKind::Good << 0x0a << 0x48 << "ST=\x48";
    // The right leader with only one byte before the LF; the LF is not taken for the second status
    // byte.
    QTest::newRow("one status byte") << QByteArray("ST=\x05\n") << StatusReplyKind::Short << 0 << 0
                                     << QString::fromLatin1("ST=\x05");
    QTest::newRow("empty") << QByteArray() << StatusReplyKind::Empty << 0 << 0 << "";
    QTest::newRow("wrong leader") << QByteArray("XT=\x05\x48\n") << StatusReplyKind::ContentError << 0 << 0
                                  << QString::fromLatin1("XT=\x05\x48");
    QTest::newRow("lower case leader") << QByteArray("st=\x05\x48\n") << StatusReplyKind::ContentError << 0 << 0
                                       << QString::fromLatin1("st=\x05\x48");
    QTest::newRow("NUL first") << QByteArray("\0ST=\x05\x48\n", 7) << StatusReplyKind::ContentError << 0 << 0 << "";
    // Leftover bytes from an earlier reply spoil the parse, as the leader is looked for only at
    // the very start.
    QTest::newRow("stale heading line first") << QByteArray("AZ=123\nST=\x05\x48\n") << StatusReplyKind::ContentError
                                              << 0 << 0 << QString::fromLatin1("AZ=123ST=\x05\x48");
}

void TestReplyCodec::statusReply()
{
    QFETCH(QByteArray, accumulation);
    QFETCH(StatusReplyKind, kind);
    QFETCH(int, byte1);
    QFETCH(int, byte2);
    QFETCH(QString, text);

    const StatusReply reply = parseStatusReply(accumulation);
    QCOMPARE(reply.kind, kind);
    // For a reply that is not good the table expects 0 in both bytes, so a caller must look at the
    // kind before using them.
    QCOMPARE(int(reply.byte1), byte1);
    QCOMPARE(int(reply.byte2), byte2);
    QCOMPARE(reply.text, text);
}

void TestReplyCodec::singleByteStatusReply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<StatusReplyKind>("kind");
    QTest::addColumn<int>("byte");

    QTest::newRow("good") << QByteArray("ST=\x05\n") << StatusReplyKind::Good << 0x05;
    QTest::newRow("high byte") << QByteArray("ST=\xc5\n") << StatusReplyKind::Good << 0xc5;
    // Five bytes with the length given, so that the NUL at offset 3 is kept and read as a status
    // byte of 0.
    QTest::newRow("NUL status byte still decodes") << QByteArray("ST=\0\n", 5) << StatusReplyKind::Good << 0;
    // Here the LF at offset 3 is taken as the end of the line, unlike in the two-byte parser,
    // which reads an LF there as data.
    QTest::newRow("status byte equal to LF: short") << QByteArray("ST=\n") << StatusReplyKind::Short << 0;
    // Bytes after the first status byte are ignored, so this parser cannot tell the two reply
    // forms apart.
    QTest::newRow("two-byte reply is good too") << QByteArray("ST=\x05\x48\n") << StatusReplyKind::Good << 0x05;
    QTest::newRow("empty") << QByteArray() << StatusReplyKind::Empty << 0;
    QTest::newRow("wrong leader") << QByteArray("XT=\x05\n") << StatusReplyKind::ContentError << 0;
    // The leader is wrong as well, but the reply is reported as short: length comes before
    // content.
    QTest::newRow("busy marker") << QByteArray("?>\n") << StatusReplyKind::Short << 0;
}

void TestReplyCodec::singleByteStatusReply()
{
    QFETCH(QByteArray, line);
    QFETCH(StatusReplyKind, kind);
    QFETCH(int, byte);

    const StatusReply reply = parseSingleByteStatusReply(line);
    QCOMPARE(reply.kind, kind);
    QCOMPARE(int(reply.byte1), byte);
    // The second byte stays 0 even for the row whose reply carries 0x48 there.
    QCOMPARE(int(reply.byte2), 0);
}

void TestReplyCodec::singleByteDecoding_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("antennas"); // spare[0..7]
    QTest::addColumn<bool>("spareFlag");
    QTest::addColumn<bool>("send");

    // Bits 0 to 5 are antennas 1 to 6; 0x20 is bit 5 and so sets index 5.
    QTest::newRow("antenna 1") << 0x01 << "10000000" << false << false;
    QTest::newRow("antenna 6") << 0x20 << "00000100" << false << false;
    QTest::newRow("spare bit") << 0x40 << "00000000" << true << false;
    QTest::newRow("send") << 0x80 << "00000000" << false << true;
    // The two top bits go to flags of their own, so even 0xff leaves the last two of the eight
    // entries unset.
    QTest::newRow("all") << 0xff << "11111100" << true << true;
}

void TestReplyCodec::singleByteDecoding()
{
    QFETCH(int, byte);
    QFETCH(QString, antennas);
    QFETCH(bool, spareFlag);
    QFETCH(bool, send);

    CDeviceStatus status;
    decodeSingleByteStatus(status, quint8(byte));
    QCOMPARE(bits(status.spare, 8), antennas);
    QCOMPARE(status.spareFlag, spareFlag);
    QCOMPARE(status.send, send);
    // The send bit sets two fields, so code that looks only at transmitting sees it too.
    QCOMPARE(status.transmitting, send);
    QCOMPARE(status.relayBoxId, 0);
    // The single byte never lands in the fields of the two-byte decodings.
    QCOMPARE(bits(status.antennaSelected, 8), QStringLiteral("00000000"));
    QCOMPARE(bits(status.radioSelected, 8), QStringLiteral("00000000"));
    // Decoding does not mark the record as valid; that is left to the caller.
    QVERIFY(!status.valid && !status.split);
}

void TestReplyCodec::statusAndAngleReply_data()
{
    QTest::addColumn<QByteArray>("accumulation");
    QTest::addColumn<StatusReplyKind>("kind");
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte2");
    QTest::addColumn<double>("heading");

    // The literal is broken after \x48 because the digits that follow would otherwise be read as
    // part of the hex escape. The layout is T, one more character, two status bytes and three
    // digits.
    QTest::newRow("good") << QByteArray("TX\x05\x48"
                                        "123\n")
                          << StatusReplyKind::Good << 0x05 << 0x48 << 123.0;
    // The second character may differ, X above and = here; the leading zeros do not change the
    // number, which reads as 7.
    QTest::newRow("heading 007") << QByteArray("T=\x01\x40"
                                               "007\n")
                                 << StatusReplyKind::Good << 0x01 << 0x40 << 7.0;
    // Both status bytes are present, but without the heading the reply counts as short and neither
    // of them is handed out.
    QTest::newRow("short") << QByteArray("T=\x01\x40\n") << StatusReplyKind::Short << 0 << 0 << 0.0;
    // The leader of the plain status reply is refused, so the two kinds of reply are not mixed up.
    QTest::newRow("wrong leader") << QByteArray("ST=\x01\x40"
                                                "007\n")
                                  << StatusReplyKind::ContentError << 0 << 0 << 0.0;
    QTest::newRow("empty") << QByteArray() << StatusReplyKind::Empty << 0 << 0 << 0.0;
    QTest::newRow("inf heading reads as 0") << QByteArray("TX\x05\x04"
                                                          "inf\n")
                                            << StatusReplyKind::Good << 0x05 << 0x04 << 0.0;
    QTest::newRow("nan heading reads as 0") << QByteArray("TX\x05\x04"
                                                          "nan\n")
                                            << StatusReplyKind::Good << 0x05 << 0x04 << 0.0;
}

void TestReplyCodec::statusAndAngleReply()
{
    QFETCH(QByteArray, accumulation);
    QFETCH(StatusReplyKind, kind);
    QFETCH(int, byte1);
    QFETCH(int, byte2);
    QFETCH(double, heading);

    const StatusReply reply = parseStatusAndAngleReply(accumulation);
    QCOMPARE(reply.kind, kind);
    QCOMPARE(int(reply.byte1), byte1);
    QCOMPARE(int(reply.byte2), byte2);
    QCOMPARE(reply.heading, heading);
}

void TestReplyCodec::genericDecoding_data()
{
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte2");
    QTest::addColumn<QString>("expected");

    // 0x05 has bits 0 and 2, antennas 1 and 3. 0x48 has bit 3, the fourth TX flag, and bit 6, the
    // first rotor flag.
    QTest::newRow("0x05 0x48") << 0x05 << 0x48
                               << "ant=10100000 tx=00010000 radio=00000000 xmit=0 rotor=10 rot=0 send=0 split=0 id=0";
    // The low four bits of 0xf3 are 3, antennas 1 and 2; the high four are the relay box number,
    // 15.
    QTest::newRow("relay box 15")
        << 0xf3 << 0x00 << "ant=11000000 tx=00000000 radio=00000000 xmit=0 rotor=00 rot=0 send=0 split=0 id=15";
    // 0xa0 has bit 7, which sets the rotor flag at index 1, and bit 5, which sets rotating. The 3
    // comes from the high half of 0x30.
    QTest::newRow("rotor 1 turning")
        << 0x30 << 0xa0 << "ant=00000000 tx=00000000 radio=00000000 xmit=0 rotor=01 rot=1 send=0 split=0 id=3";
    // The low four bits of 0x1f are the TX flags and bit 4 is transmitting.
    QTest::newRow("transmitting")
        << 0x08 << 0x1f << "ant=00010000 tx=11110000 radio=00000000 xmit=1 rotor=00 rot=0 send=0 split=0 id=0";
    // With all bits set, radio, send and split still stay 0: this decoding has no bits for them.
    QTest::newRow("all bits") << 0xff << 0xff
                              << "ant=11110000 tx=11110000 radio=00000000 xmit=1 rotor=11 rot=1 send=0 split=0 id=15";
}

void TestReplyCodec::genericDecoding()
{
    QFETCH(int, byte1);
    QFETCH(int, byte2);
    QFETCH(QString, expected);

    CDeviceStatus status;
    decodeGenericStatus(status, quint8(byte1), quint8(byte2));
    QCOMPARE(describe(status), expected);
}

void TestReplyCodec::switchDecoding_data()
{
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte2");
    QTest::addColumn<QString>("expected");

    // byte2's low bits still land in the generic TX, rotor and rotating flags.
    QTest::newRow("0x05 0x48: no radio")
        << 0x05 << 0x48 << "ant=10100000 tx=00010000 radio=00000000 xmit=0 rotor=10 rot=0 send=0 split=0 id=0";
    // Bit 6 of the first byte is radio 1. Bit 2 of the second is send here, and it sets the third
    // TX flag as well.
    QTest::newRow("radio 1 with send")
        << 0x41 << 0x04 << "ant=10000000 tx=00100000 radio=10000000 xmit=0 rotor=00 rot=0 send=1 split=0 id=0";
    QTest::newRow("radio 2 with send")
        << 0x80 << 0x04 << "ant=00000000 tx=00100000 radio=01000000 xmit=0 rotor=00 rot=0 send=1 split=0 id=0";
    // 0xc0 has the bits of both radio 1 and radio 2, and only the first is flagged.
    QTest::newRow("radio 1 beats radio 2")
        << 0xc0 << 0x00 << "ant=00000000 tx=00000000 radio=10000000 xmit=0 rotor=00 rot=0 send=0 split=0 id=0";
    // Bit 0 of the second byte is radio 3 and bit 2 is send, so 0x05 sets both; the next row has
    // 0x01 and gives the radio alone.
    QTest::newRow("radio 3 needs both bits for send")
        << 0x00 << 0x05 << "ant=00000000 tx=10100000 radio=00100000 xmit=0 rotor=00 rot=0 send=1 split=0 id=0";
    QTest::newRow("radio 3 without send")
        << 0x00 << 0x01 << "ant=00000000 tx=10000000 radio=00100000 xmit=0 rotor=00 rot=0 send=0 split=0 id=0";
    // The send bit counts only together with a radio. Without one it shows in the TX flags and
    // nowhere else.
    QTest::newRow("send bit without a radio")
        << 0x00 << 0x04 << "ant=00000000 tx=00100000 radio=00000000 xmit=0 rotor=00 rot=0 send=0 split=0 id=0";
    // Bits 4 and 5, part of the relay number in the generic decoding, are antennas 5 and 6 here.
    // Bit 1 of the second byte is split.
    QTest::newRow("antennas 5 and 6, split")
        << 0x30 << 0x02 << "ant=00001100 tx=01000000 radio=00000000 xmit=0 rotor=00 rot=0 send=0 split=1 id=0";
    // The generic decoding would read 15 from these high bits; here they are two antennas and two
    // radios, so the number has to be 0.
    QTest::newRow("relay number forced to 0")
        << 0xf0 << 0x00 << "ant=00001100 tx=00000000 radio=10000000 xmit=0 rotor=00 rot=0 send=0 split=0 id=0";
}

void TestReplyCodec::switchDecoding()
{
    QFETCH(int, byte1);
    QFETCH(int, byte2);
    QFETCH(QString, expected);

    CDeviceStatus status;
    decodeSwitchStatus(status, quint8(byte1), quint8(byte2));
    QCOMPARE(describe(status), expected);
}

void TestReplyCodec::switchDecodingKeepsEarlierFlags()
{
    // Radio flags that are not chosen and a set SEND flag are never cleared by a decoding.
    CDeviceStatus status;
    status.radioSelected[2] = true;
    status.send = true;
    // 0x40 selects radio 1, and the zero second byte has neither radio 3 nor send. Both flags set
    // above remain, so a caller who wants only what this reply says must start with a fresh
    // record.
    decodeSwitchStatus(status, 0x40, 0x00);
    QVERIFY(status.radioSelected[0]);
    QVERIFY(status.radioSelected[2]);
    QVERIFY(status.send);
}

void TestReplyCodec::decodingLeavesOtherFieldsAlone()
{
    CDeviceStatus status;
    status.angle = 12.5;
    // All bits are set and both decoders run on the same record, so a write to a field outside
    // their own is most likely to show.
    decodeSwitchStatus(status, 0xff, 0xff);
    decodeGenericStatus(status, 0xff, 0xff);
    // Valid has to remain false after a decoding, and the heading keeps the value it had before;
    // neither is part of the status bytes.
    QVERIFY(!status.valid);
    QCOMPARE(status.angle, 12.5);
    QCOMPARE(bits(status.spare, 8), QStringLiteral("00000000"));
    QVERIFY(!status.spareFlag);
}

QTEST_GUILESS_MAIN(TestReplyCodec)
#include "tst_creplycodec.moc"
