#pragma once

#include <QByteArray>
#include <QList>

// The lines of a status query: its heading lines, the reply's dump and the panel's state lines.
// With every pass logged (the default) they go out as they come. Otherwise they are held until the
// reply shows whether the pass is worth its lines: a valid reply unlike the last one logged, or a
// failed pass, writes them; a reply like the last drops them. Every other line (commands, losses,
// returns, swaps) is logged at once.
class CPassLog
{
public:
    void setEveryPass(bool everyPass);
    bool everyPass() const { return m_everyPass; }

    // A status query starts: its lines are held from here (when not every pass is logged).
    void begin();
    // One of the query's lines: held, or logged at once.
    void line(const char *text);
    bool holding() const { return m_holding; }
    // Writes what is held and logs the rest of the query as it comes: something else is logged
    // in between (a command, a failure).
    void release();
    // The query's reply was valid: its lines are written when the reply differs from the last one
    // logged; true when they were (the panel's state lines follow then).
    bool finish(const QByteArray &reply);
    // The pass failed or the link changed: the next valid reply is logged whatever it holds.
    void forgetLastReply();
    // The link was closed under the query: what it held is not written.
    void drop();
    // False after a query whose lines were dropped, until the next one begins.
    bool lastQueryLogged() const { return m_lastLogged; }

private:
    bool m_everyPass = true;
    bool m_holding = false;
    bool m_lastLogged = true;
    bool m_hasLastReply = false;
    QByteArray m_lastReply;
    QList<QByteArray> m_held;
};
