/*
 * Rewrites INI text into pure 7-bit text: decodeUtf8() turns each sequence that starts at 0x7F or
 * above into a code point, and appendEscape() writes it as one or two UTF-16 units. Bytes below
 * 0x7F are copied, except hex digits that follow an escape. Bytes that are not UTF-8 are not
 * dropped: each is escaped singly, and decoding resumes at the byte after it.
 */
#include "config/initext.h"

namespace {
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code point of the UTF-8 sequence at data[i], or -1 (and one byte) when it is not one.
int decodeUtf8(const QByteArray &data, int i, int *length)
{
    const auto byte = [&data](int at) { return uint(uchar(data.at(at))); };
    const uint lead = byte(i);
    int count = 0;
    uint code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        code = lead & 0x07;
    } else {
        *length = 1;
        return -1;
    }
    if (i + count > data.size()) {
        *length = 1;
        return -1;
    }
    for (int k = 1; k < count; ++k) {
        const uint next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            *length = 1;
            return -1;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Refuses a character coded longer than it needs and one past the end of Unicode: E0 80 80
    // gives 0, below 0x800, and F4 90 80 80 gives 0x110000.
    const uint least = count == 2 ? 0x80 : count == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF) {
        *length = 1;
        return -1;
    }
    *length = count;
    return int(code);
}

void appendEscape(QByteArray &out, uint unit)
{
    out += "\\x";
    out += QByteArray::number(unit, 16);
}
} // namespace

QByteArray qt5IniText(const QByteArray &written)
{
    int first = 0;
    while (first < written.size() && uchar(written.at(first)) < 0x7F)
        ++first;
    if (first == written.size())
        return written;

    QByteArray out = written.left(first);
    out.reserve(written.size() + written.size() / 4);
    // Stays set through a run of hex digits, because each escape written would swallow the next
    // digit too: "é12g" becomes "\xe9\x31\x32g". The g ends the run, and a digit after it is
    // copied plain.
    bool escapeHexDigits = false;
    for (int i = first; i < written.size();) {
        const char c = written.at(i);
        if (uchar(c) < 0x7F) {
            if (escapeHexDigits && isHexDigit(c)) {
                appendEscape(out, uchar(c));
            } else {
                escapeHexDigits = false;
                out += c;
            }
            ++i;
            continue;
        }
        int length = 1;
        const int code = decodeUtf8(written, i, &length);
        // A byte that starts no UTF-8 character is read by Qt 5 as the Latin-1 one.
        const uint point = code < 0 ? uchar(c) : uint(code);
        if (point > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten 0xDE00,
            // written "\xd83d\xde00".
            appendEscape(out, 0xD800 + ((point - 0x10000) >> 10));
            appendEscape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            appendEscape(out, point);
        }
        escapeHexDigits = true;
        i += length;
    }
    return out;
}
