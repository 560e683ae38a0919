/*
 * Holds back a status query's log lines from begin() until finish() compares the reply with the
 * previous one, then writes or discards them.
 */
#include "device/cpasslog.h"

#include <QtDebug>

void CPassLog::setEveryPass(bool everyPass)
{
    m_everyPass = everyPass;
    if (everyPass)
        release();
    forgetLastReply();
}

void CPassLog::begin()
{
    release();
    m_lastLogged = true;
    m_holding = !m_everyPass;
}

void CPassLog::line(const char *text)
{
    if (m_holding)
        m_held.append(QByteArray(text));
    else
        qDebug("%s", text);
}

void CPassLog::release()
{
    m_holding = false;
    const QList<QByteArray> held = m_held;
    m_held.clear();
    for (const QByteArray &text : held)
        qDebug("%s", text.constData());
}

bool CPassLog::finish(const QByteArray &reply)
{
    // Lines already let out by release() cannot be dropped, so an equal reply counts as the same
    // only while holding; otherwise finish() returns true.
    const bool same = m_holding && m_hasLastReply && reply == m_lastReply;
    m_lastReply = reply;
    m_hasLastReply = true;
    if (same) {
        m_held.clear();
        m_holding = false;
        m_lastLogged = false;
        return false;
    }
    release();
    return true;
}

void CPassLog::drop()
{
    m_held.clear();
    m_holding = false;
    forgetLastReply();
}

void CPassLog::forgetLastReply()
{
    m_hasLastReply = false;
    m_lastReply.clear();
}
