#pragma once

#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QStringList>

#include "device/link/cportfactory.h"
#include "support/inmemorybox.h"

// Hands out InMemoryBox devices on one simulated box, and remembers what it was asked. The first
// `failures` opens find no device, as a missing port would; with gatedByFile, neither does an open
// while the port name leads to no file.
class InMemoryFactory : public CPortFactory
{
public:
    explicit InMemoryFactory(BoxSimulator *sim, int failures = 0) : m_sim(sim), m_failures(failures)
    {
        m_clock.start();
    }
    Opening open(const QString &portName) override
    {
        names << portName;
        openedAtMs << m_clock.elapsed();
        Opening opening;
        if (gatedByFile && !QFileInfo::exists(portName)) {
            opening.error = MissingError;
            return opening;
        }
        if (m_failures != 0) {
            if (m_failures > 0)
                --m_failures;
            opening.error = MissingError;
            return opening;
        }
        auto *device = new InMemoryBox(m_sim);
        opening.opened = device->open(QIODevice::ReadWrite);
        opening.device = device;
        devices << device;
        return opening;
    }
    // -1: every open fails.
    void setFailures(int failures) { m_failures = failures; }

    static inline const QString MissingError = QStringLiteral("No such file or directory");
    bool gatedByFile = false;
    QStringList names;
    QList<qint64> openedAtMs;
    QList<QPointer<InMemoryBox>> devices;

private:
    BoxSimulator *m_sim;
    int m_failures;
    QElapsedTimer m_clock;
};
