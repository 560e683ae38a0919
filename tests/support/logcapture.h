/*
 * Qt takes a plain function as its message handler, so the static handler reaches the living
 * capture through one shared pointer and appends to its list, which the query methods then search;
 * one capture lives at a time.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message while it lives, in order, as the program formatted it.
class LogCapture
{
public:
    LogCapture()
    {
        // Set before the handler is installed, so the first message already has a list to go to.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    // Counts whole-line matches, case-sensitive.
    int count(const QString &line) const { return m_lines.count(line); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : m_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList result;
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix))
                result << line;
        }
        return result;
    }
    // True when `expected` appear in this order (other lines may lie between them).
    bool containsInOrder(const QStringList &expected) const
    {
        int at = 0;
        for (const QString &line : expected) {
            at = m_lines.indexOf(line, at);
            if (at < 0)
                return false;
            // Steps past the match, so a repeated line needs a second occurrence: A, A against the
            // log A, B finds 0, then searches from 1 and fails.
            ++at;
        }
        return true;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // Messages are not passed on to m_previous.
        if (s_current)
            s_current->m_lines << message;
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
