#pragma once

#include <QElapsedTimer>
#include <QIODevice>

#include <cstring>
#include <string>

#include "tools/boxsim/boxsimulator.h"

// The box's state machine as a QIODevice: what the controller writes goes in, the replies come
// out as soon as they are due. hangUp() makes it go away as an unplugged device would.
class InMemoryBox : public QIODevice
{
public:
    explicit InMemoryBox(BoxSimulator *sim) : m_sim(sim) { m_clock.start(); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        pull();
        return m_pending.size() + QIODevice::bytesAvailable();
    }
    bool waitForReadyRead(int) override { return bytesAvailable() > 0; }
    bool waitForBytesWritten(int) override { return true; }

    // Every byte the controller wrote, in order.
    QByteArray written() const { return m_written; }

    // Closes the device with `reason` as its error.
    void hangUp(const QString &reason)
    {
        setErrorString(reason);
        close();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        pull();
        const qint64 n = qMin<qint64>(maxSize, m_pending.size());
        if (n <= 0)
            return 0; // QIODevice may offer a null buffer for an empty read
        memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_written.append(data, int(size));
        m_sim->receive(std::string(data, size_t(size)), now());
        return size;
    }

private:
    int64_t now() const { return m_clock.nsecsElapsed() / 1000; }
    void pull() const
    {
        const std::string out = m_sim->takeOutput(now());
        m_pending.append(out.data(), int(out.size()));
    }

    BoxSimulator *m_sim;
    QElapsedTimer m_clock;
    mutable QByteArray m_pending;
    QByteArray m_written;
};
