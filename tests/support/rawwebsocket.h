#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// The client's side of a WebSocket by hand, for a socket the test binds itself (QWebSocket cannot
// choose its local address): the upgrade request, a text frame masked as a client's must be, and
// the server's unmasked text frames read back.
namespace RawWebSocket {
inline QByteArray upgradeRequest(const QByteArray &host, const QByteArray &origin = QByteArray())
{
    QByteArray request = "GET /ws HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

inline QByteArray textFrame(const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x81)); // final, text
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        frame.append(char(0x80 | 126));
        frame.append(char((payload.size() >> 8) & 0xff));
        frame.append(char(payload.size() & 0xff));
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(key, 4);
    for (int i = 0; i < payload.size(); ++i)
        frame.append(char(payload.at(i) ^ key[i % 4]));
    return frame;
}

// Takes one whole text frame off the front of `buffer`; false while none has come whole.
inline bool takeTextFrame(QByteArray &buffer, QByteArray *payload)
{
    if (buffer.size() < 2)
        return false;
    int length = quint8(buffer.at(1)) & 0x7f;
    int at = 2;
    if (length == 126) {
        if (buffer.size() < 4)
            return false;
        length = (quint8(buffer.at(2)) << 8) | quint8(buffer.at(3));
        at = 4;
    }
    if (buffer.size() < at + length)
        return false;
    *payload = buffer.mid(at, length);
    buffer.remove(0, at + length);
    return true;
}
} // namespace RawWebSocket
