#pragma once

#include <QByteArray>

// The INI text as Qt 5's QSettings writes it without a codec, from the text either Qt writes.
// Qt 6 writes every character from U+007F on as raw UTF-8, which Qt 5 reads back as Latin-1; Qt 5
// writes it as "\x" and the hex of each UTF-16 unit, and then escapes the hex digits that follow
// ("é1" is "\xe9\x31"). Both read that form alike, so a file moves between the two builds unchanged.
// Qt 5's own text holds no byte above 0x7E and comes back as it is.
QByteArray qt5IniText(const QByteArray &written);
