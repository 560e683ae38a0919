#pragma once

#include <QByteArray>
#include <QString>

// Text from outside the program (a port name, a path, a name or value from the INI file, a box's reply)
// as it may appear inside one log line: line feeds, carriage returns and other control characters are
// written as escapes ("\n", "\r", "\t", "\x07"), so that such a text can never split a line or hide in
// it. Everything else, backslashes included, stays as it is.
QString logEscaped(const QString &text);

// A box's text quoted in a log line: escaped as above and cut after its first QuotedTextLength
// characters (with the count of the rest), so that a box that sends bytes without line ends cannot
// fill the disk.
constexpr int QuotedTextLength = 64;
QByteArray logQuoted(const QString &text);
