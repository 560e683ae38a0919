#pragma once

// Shared pieces of the device model tests: a log capture, the command lines in the received
// bytes, and the lit pattern of a row of buttons.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace devicemodels {
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    void clear() { m_lines.clear(); }
    QStringList lines() const { return m_lines; }
    int count(const QString &line) const { return m_lines.count(line); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : m_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current)
            s_current->m_lines << message;
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// The command lines in a received byte stream, line ends removed, empty lines dropped.
inline QStringList commandLines(const QByteArray &bytes)
{
    QStringList commands;
    for (QByteArray line : bytes.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            commands << QString::fromLatin1(line);
    }
    return commands;
}

// The same without the status and heading polls.
inline QStringList commandsBesidesPolls(const QByteArray &bytes)
{
    QStringList commands;
    for (const QString &line : commandLines(bytes)) {
        if (line != QLatin1String("K0") && line != QLatin1String("C"))
            commands << line;
    }
    return commands;
}

template <typename Button> QString checkedPattern(const QList<Button *> &buttons)
{
    QString pattern;
    for (Button *button : buttons)
        pattern += button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}
} // namespace devicemodels
