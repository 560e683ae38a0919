#pragma once

#include <QString>

// Text from outside the program (a port name, a path, a name or value from the INI file, a box's reply)
// as it may appear inside one log line: line feeds, carriage returns and other control characters are
// written as escapes ("\n", "\r", "\t", "\x07"), so that such a text can never split a line or hide in
// it. Everything else, backslashes included, stays as it is.
QString logEscaped(const QString &text);
