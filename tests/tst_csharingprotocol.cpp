// The sharing server's two languages without sockets: which box line is which press, and what a
// JSON line asks for or why it is refused.
#include <QJsonDocument>
#include <QtTest>

#include "sharing/csharingprotocol.h"

using namespace CSharingProtocol;

// Runs the protocol's free functions over tables of input, with no server behind them.
// parseBoxLine() and parseJsonLine() turn one received line into a request, statusReply() and
// stateMessage() build what goes out, and isLoopbackHost() and isOwnOrigin() judge the host and
// origin of a page request. Each _data() method fills the rows that the method of the same name
// fetches one by one. The metatype declarations let the protocol's own types serve as columns in
// those tables.
Q_DECLARE_METATYPE(CSharingProtocol::BoxRequestKind)
Q_DECLARE_METATYPE(CSharingProtocol::JsonRequestKind)
Q_DECLARE_METATYPE(CSharingProtocol::SharedBandFollowing)

class TestSharingProtocol : public QObject
{
    Q_OBJECT

private slots:
    void boxLines_data();
    void boxLines();
    void statusReplyIsTheBoxsBytes();
    void jsonLines_data();
    void jsonLines();
    void unknownStateIsNull();
    void bandFollowingFields_data();
    void bandFollowingFields();
    void pageHosts_data();
    void pageHosts();
};

// With six antennas and three radios the characters after K run on: 1 to 6 are antennas, 7 to 9
// radios, A to F splits. The index counts from 0 within each group, so "K9" is radio index 2 and
// "KF" split index 5.
void TestSharingProtocol::boxLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<BoxRequestKind>("kind");
    QTest::addColumn<int>("index");

    QTest::newRow("status") << QByteArray("K0") << BoxRequestKind::Status << -1;
    // A trailing CR is not part of the command, so lines ended with CR LF and with LF alone read
    // the same.
    QTest::newRow("status with CR") << QByteArray("K0\r") << BoxRequestKind::Status << -1;
    // A lone CR is Empty and not Unknown, so a caller can tell a blank line from a wrong one.
    QTest::newRow("doubled line end") << QByteArray("\r") << BoxRequestKind::Empty << -1;
    QTest::newRow("antenna 1") << QByteArray("K1") << BoxRequestKind::Antenna << 0;
    QTest::newRow("antenna 6") << QByteArray("K6\r") << BoxRequestKind::Antenna << 5;
    QTest::newRow("radio 1") << QByteArray("K7") << BoxRequestKind::Radio << 0;
    QTest::newRow("radio 3") << QByteArray("K9") << BoxRequestKind::Radio << 2;
    QTest::newRow("split 1") << QByteArray("KA") << BoxRequestKind::Split << 0;
    QTest::newRow("split 6") << QByteArray("KF") << BoxRequestKind::Split << 5;
    QTest::newRow("no such letter") << QByteArray("KG") << BoxRequestKind::Unknown << -1;
    QTest::newRow("lower case") << QByteArray("k3") << BoxRequestKind::Unknown << -1;
    QTest::newRow("longer") << QByteArray("K33") << BoxRequestKind::Unknown << -1;
    QTest::newRow("heading") << QByteArray("M045") << BoxRequestKind::Unknown << -1;
    // The length is given because a QByteArray made from the bare literal would stop at the NUL
    // and test "K" instead.
    QTest::newRow("NUL") << QByteArray("K\0", 2) << BoxRequestKind::Unknown << -1;
}

void TestSharingProtocol::boxLines()
{
    QFETCH(QByteArray, line);
    QFETCH(BoxRequestKind, kind);
    QFETCH(int, index);
    const BoxRequest request = parseBoxLine(line, 6, 3);
    QCOMPARE(request.kind, kind);
    // The -1 in the Unknown and Empty rows is only a filler and is not compared; for Status it is.
    if (kind != BoxRequestKind::Unknown && kind != BoxRequestKind::Empty)
        QCOMPARE(request.index, index);
}

void TestSharingProtocol::statusReplyIsTheBoxsBytes()
{
    // Status bytes may be CR or LF themselves: they go out raw, as the box sends them.
    QCOMPARE(statusReply(0x0a, 0x0d), QByteArray("ST=\n\r\r\n"));
    // 0x44 is 'D' and 0x00 a NUL inside the reply. The explicit length 7 counts "ST=", the two
    // status bytes and CR LF; without it the expected array would end after "ST=D".
    QCOMPARE(statusReply(0x44, 0x00), QByteArray("ST=D\0\r\n", 7));
}

void TestSharingProtocol::jsonLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<JsonRequestKind>("kind");
    QTest::addColumn<QString>("key");   // set: the key; error: the start of the text
    // A set row expects this number, a watch row uses 1 for on and 0 for off, and the other kinds
    // leave it unchecked.
    QTest::addColumn<int>("value");

    QTest::newRow("get state") << QByteArray(R"({"get":"state"})") << JsonRequestKind::GetState << "" << 0;
    QTest::newRow("watch on") << QByteArray(R"({"watch":true})") << JsonRequestKind::Watch << "" << 1;
    QTest::newRow("watch off") << QByteArray(R"( {"watch":false} )") << JsonRequestKind::Watch << "" << 0;
    // JSON numbers count from 1 and stay that way in setValue: antenna 3 is 3 here, whereas the
    // box line "K3" gives index 2.
    QTest::newRow("antenna 3") << QByteArray(R"({"set":{"antenna":3}})") << JsonRequestKind::Set << "antenna" << 3;
    QTest::newRow("antenna 6") << QByteArray(R"({"set":{"antenna":6}})") << JsonRequestKind::Set << "antenna" << 6;
    QTest::newRow("radio 2") << QByteArray(R"({"set":{"radio":2}})") << JsonRequestKind::Set << "radio" << 2;
    QTest::newRow("split 4") << QByteArray(R"({"set":{"split":4}})") << JsonRequestKind::Set << "split" << 4;

    QTest::newRow("malformed") << QByteArray(R"({"get":)") << JsonRequestKind::Error << "malformed JSON" << 0;
    // Valid JSON, but an array; it gets the same answer as broken text, since a request has to be
    // an object.
    QTest::newRow("not an object") << QByteArray(R"(["get"])") << JsonRequestKind::Error << "malformed JSON" << 0;
    QTest::newRow("unknown key") << QByteArray(R"({"reboot":1})") << JsonRequestKind::Error << "unknown key" << 0;
    // Both keys are known, but a line may hold only one request.
    QTest::newRow("two keys") << QByteArray(R"({"get":"state","watch":true})") << JsonRequestKind::Error << "one of" << 0;
    QTest::newRow("get other") << QByteArray(R"({"get":"log"})") << JsonRequestKind::Error << "unknown get" << 0;
    // The type is strict: the number 1 is not taken for true.
    QTest::newRow("watch not bool") << QByteArray(R"({"watch":1})") << JsonRequestKind::Error << "watch takes" << 0;
    QTest::newRow("set unknown") << QByteArray(R"({"set":{"rotor":1}})") << JsonRequestKind::Error << "unknown key" << 0;
    QTest::newRow("set two") << QByteArray(R"({"set":{"antenna":1,"radio":1}})") << JsonRequestKind::Error << "set takes" << 0;
    QTest::newRow("set not object") << QByteArray(R"({"set":3})") << JsonRequestKind::Error << "set takes" << 0;
    // The range is 1 up to the counts passed to parseJsonLine(): 6 for antennas and splits, 3 for
    // radios. The rows take the values just outside it.
    QTest::newRow("antenna 0") << QByteArray(R"({"set":{"antenna":0}})") << JsonRequestKind::Error << "bad value" << 0;
    QTest::newRow("antenna 7") << QByteArray(R"({"set":{"antenna":7}})") << JsonRequestKind::Error << "bad value" << 0;
    QTest::newRow("radio 4") << QByteArray(R"({"set":{"radio":4}})") << JsonRequestKind::Error << "bad value" << 0;
    QTest::newRow("split 7") << QByteArray(R"({"set":{"split":7}})") << JsonRequestKind::Error << "bad value" << 0;
    // A fraction is refused and not rounded to antenna 2.
    QTest::newRow("fraction") << QByteArray(R"({"set":{"antenna":2.5}})") << JsonRequestKind::Error << "bad value" << 0;
    QTest::newRow("text number") << QByteArray(R"({"set":{"antenna":"3"}})") << JsonRequestKind::Error << "bad value" << 0;
    // This is a valid JSON number but far beyond int, so the range has to be checked on the
    // double: converting it to int first is undefined behaviour.
    QTest::newRow("huge") << QByteArray(R"({"set":{"antenna":1e300}})") << JsonRequestKind::Error << "bad value" << 0;
}

void TestSharingProtocol::jsonLines()
{
    QFETCH(QByteArray, line);
    QFETCH(JsonRequestKind, kind);
    QFETCH(QString, key);
    QFETCH(int, value);
    const JsonRequest request = parseJsonLine(line, 6, 3);
    QCOMPARE(request.kind, kind);
    switch (kind) {
    case JsonRequestKind::Error:
        // Only the start of the text is fixed, so the rest of the message can change without
        // breaking the table.
        QVERIFY2(request.errorText.startsWith(key), qPrintable(request.errorText));
        break;
    case JsonRequestKind::Watch:
        QCOMPARE(request.watch, value != 0);
        break;
    case JsonRequestKind::Set:
        QCOMPARE(request.setKey, key);
        QCOMPARE(request.setValue, value);
        break;
    case JsonRequestKind::GetState:
        break;
    }
}

void TestSharingProtocol::unknownStateIsNull()
{
    SharedState state;
    state.linkUp = false;
    state.linkReason = QStringLiteral("/dev/ttyUSB0: gone");
    state.antenna = 3; // stale: must not show while unknown
    state.antennaNames = QStringList{QStringLiteral("Yagi")};
    const QJsonObject body = stateMessage(state).value(QStringLiteral("state")).toObject();
    // The fallback is true so that a missing power key, or one that is no bool, fails the check
    // instead of passing as off.
    QCOMPARE(body.value(QStringLiteral("power")).toBool(true), false);
    // isNull() holds for a JSON null but not for a missing key, so the key has to be there even
    // when the antenna is unknown.
    QVERIFY(body.value(QStringLiteral("antenna")).isNull());
    QVERIFY(body.value(QStringLiteral("radio")).isNull());
    QCOMPARE(body.value(QStringLiteral("link")).toObject().value(QStringLiteral("reason")).toString(),
             QStringLiteral("/dev/ttyUSB0: gone"));

    state.linkUp = true;
    state.linkReason.clear();
    state.known = true;
    const QJsonObject known = stateMessage(state).value(QStringLiteral("state")).toObject();
    // The 3 set at the top shows once known is true: stateMessage() holds the value back without
    // the state having to be cleared.
    QCOMPARE(known.value(QStringLiteral("antenna")).toInt(), 3);
    QCOMPARE(known.value(QStringLiteral("power")).toBool(), true);
}

void TestSharingProtocol::bandFollowingFields_data()
{
    QTest::addColumn<SharedBandFollowing>("following");
    QTest::addColumn<QByteArray>("fields"); // the band-following part of the state, compact; empty: none

    const SharedRig on20m{true, 14074000, QStringLiteral("20m")};
    const SharedRig noBand{true, 5000000, QString()};
    // A default SharedRig, which comes out as null in the list, so the other rigs keep their
    // places.
    const SharedRig silent;
    // The first flag is off, which leaves out all three keys although the other members are filled
    // in.
    QTest::newRow("not set up") << SharedBandFollowing{false, true, 2, {on20m}} << QByteArray();
    // Held antenna 0 means none and is sent as null; a rig outside the known bands keeps its
    // frequency and gets a null band.
    QTest::newRow("following, nothing held")
        << SharedBandFollowing{true, true, 0, {on20m, silent, noBand}}
        << QByteArray(R"("following":true,"held":null,"rigs":[{"band":"20m","frequency":14074000},null,)"
                      R"({"band":null,"frequency":5000000}])");
    QTest::newRow("paused, a switch held")
        << SharedBandFollowing{true, false, 4, {silent}}
        << QByteArray(R"("following":false,"held":{"antenna":4},"rigs":[null])");
}

void TestSharingProtocol::bandFollowingFields()
{
    QFETCH(SharedBandFollowing, following);
    QFETCH(QByteArray, fields);
    SharedState state;
    state.linkUp = true;
    state.known = true;
    state.bandFollowing = following;
    const QJsonObject body = stateMessage(state).value(QStringLiteral("state")).toObject();
    QJsonObject told;
    // Copies just the three band-following keys, and only those present, so the rest of the state
    // cannot disturb the comparison.
    for (const char *key : {"following", "held", "rigs"}) {
        if (body.contains(QLatin1String(key)))
            told.insert(QLatin1String(key), body.value(QLatin1String(key)));
    }
    // QJsonObject keeps its keys sorted, so the text is predictable: following, held, rigs, and
    // band before frequency.
    QByteArray compact = QJsonDocument(told).toJson(QJsonDocument::Compact);
    // Takes off the outer braces; "{}" becomes empty, which is what the row without band following
    // expects.
    compact = compact.mid(1, compact.size() - 2);
    QCOMPARE(compact, fields);

    // A change in any of it is a change of the state, for the watchers.
    SharedState other = state;
    other.bandFollowing.heldAntenna += 1;
    QVERIFY(other != state);
    // Back to the original first, so that the added rig is the only difference.
    other = state;
    other.bandFollowing.rigs.append(SharedRig{true, 7074000, QStringLiteral("40m")});
    QVERIFY(other != state);
    // An untouched copy must compare equal, or watchers would be told of changes that did not
    // happen.
    QVERIFY(SharedState(state) == state);
}

void TestSharingProtocol::pageHosts_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<bool>("own");

    QTest::newRow("number and port") << QByteArray("127.0.0.1:4540") << QByteArray("http://127.0.0.1:4540") << true
                                     << true;
    QTest::newRow("another loopback number") << QByteArray("127.0.0.2:4540") << QByteArray("http://127.0.0.2:4540")
                                             << true << true;
    // Case does not count, neither for the loopback name nor when host and origin are compared.
    QTest::newRow("name, any case") << QByteArray("LocalHost:4540") << QByteArray("http://localhost:4540") << true
                                    << true;
    QTest::newRow("IPv6") << QByteArray("[::1]:4540") << QByteArray("http://[::1]:4540") << true << true;
    QTest::newRow("without a port") << QByteArray("localhost") << QByteArray("http://localhost") << true << true;
    // The whole host has to match, not its beginning. The origin still fits the host here, so
    // isOwnOrigin() alone does not show that a page is local.
    QTest::newRow("a name that starts like the loopback")
        << QByteArray("127.0.0.1.evil.example:4540") << QByteArray("http://127.0.0.1.evil.example:4540") << false
        << true;
    QTest::newRow("a name under localhost") << QByteArray("localhost.evil.example:4540")
                                            << QByteArray("http://localhost.evil.example:4540") << false << true;
    QTest::newRow("the house network") << QByteArray("192.168.1.10:4540") << QByteArray("http://192.168.1.10:4540")
                                       << false << true;
    // Same machine but another port is another origin, so the port takes part in the comparison.
    QTest::newRow("origin of another port") << QByteArray("127.0.0.1:4540") << QByteArray("http://127.0.0.1:4541")
                                            << true << false;
    QTest::newRow("origin over https") << QByteArray("127.0.0.1:4540") << QByteArray("https://127.0.0.1:4540")
                                       << true << false;
    QTest::newRow("origin with a path") << QByteArray("127.0.0.1:4540") << QByteArray("http://127.0.0.1:4540/x")
                                        << true << false;
    // Browsers send the word null as the origin of, for example, a sandboxed page; it belongs to
    // no host.
    QTest::newRow("origin null") << QByteArray("127.0.0.1:4540") << QByteArray("null") << true << false;
}

void TestSharingProtocol::pageHosts()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(bool, loopback);
    QFETCH(bool, own);
    QCOMPARE(isLoopbackHost(host), loopback);
    QCOMPARE(isOwnOrigin(origin, host), own);
}

// Nothing here uses a window or font, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestSharingProtocol)
#include "tst_csharingprotocol.moc"
