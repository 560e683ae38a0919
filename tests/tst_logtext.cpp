// Outside text inside one log line: control characters escaped, everything else unchanged.
#include "app/logtext.h"

#include <QtTest>

// Feeds one table of rows through logEscaped() and compares the result with the text expected for
// that row. Short escapes are wanted for line feed, carriage return and tab, and \x with two
// lower-case hex digits for the other control characters, the range from 0x7f up to 0x85 included.
class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void escaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain port name") << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("windows path and latin-1 kept")
            << QStringLiteral("c:\\Ant\u00e9nas\\box") << QStringLiteral("c:\\Ant\u00e9nas\\box");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("line feed") << QStringLiteral("COM1\nfake line") << QStringLiteral("COM1\\nfake line");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
        // The NUL keeps its place as \x00 at the end of the result and does not cut the text
        // short.
        QTest::newRow("bell and nul") << QStringLiteral("a\u0007b") + QChar(0) << QStringLiteral("a\\x07b\\x00");
        QTest::newRow("escape and del") << QStringLiteral("\u001b[2J\u007f") << QStringLiteral("\\x1b[2J\\x7f");
        QTest::newRow("c1 next line") << QStringLiteral("a\u0085b") << QStringLiteral("a\\x85b");
        QTest::newRow("only controls at the end") << QStringLiteral("ttyS0\r\n") << QStringLiteral("ttyS0\\r\\n");
    }

    void escaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(logEscaped(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
