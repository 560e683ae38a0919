#pragma once

// Shared by the fault tests: the full window with the switch model against the simulator, a
// snapshot of what the operator sees on its switch panel, and the process's own resource use.

#include <QFile>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "support/mainwindowtesting.h"
#include "tools/boxsim/boxsimprocess.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include "support/sanitizers.h"

namespace faultwindow {

// What the switch panel shows: the lit antenna and radio buttons and the three LEDs, and whether
// the buttons are drawn as unknown (the link is down).
struct PanelView
{
    QList<bool> antennas;
    QList<bool> radios;
    bool unknown = false;
    bool power = false;
    bool send = false;
    bool split = false;

    bool operator==(const PanelView &o) const
    {
        return sameButtons(o) && power == o.power && send == o.send && split == o.split;
    }
    bool operator!=(const PanelView &o) const { return !(*this == o); }
    // The buttons only, whatever the LEDs show.
    bool sameButtons(const PanelView &o) const
    {
        return antennas == o.antennas && radios == o.radios && unknown == o.unknown;
    }

    QString toString() const
    {
        QStringList parts;
        QString a, r;
        for (bool on : antennas)
            a += on ? QLatin1Char('1') : QLatin1Char('0');
        for (bool on : radios)
            r += on ? QLatin1Char('1') : QLatin1Char('0');
        parts << QStringLiteral("antennas %1").arg(a) << QStringLiteral("radios %1").arg(r)
              << QStringLiteral("unknown %1").arg(int(unknown)) << QStringLiteral("power %1").arg(int(power))
              << QStringLiteral("send %1").arg(int(send)) << QStringLiteral("split %1").arg(int(split));
        return parts.join(QLatin1String(", "));
    }
};

inline PanelView viewOf(CVorlaneRemoteControlWidget *panel)
{
    PanelView v;
    int unknown = 0;
    for (CAntennaButton *b : panel->antennaButtons()) {
        v.antennas << b->isChecked();
        unknown += b->isUnknown() ? 1 : 0;
    }
    for (CAntennaButton *b : panel->radioButtons()) {
        v.radios << b->isChecked();
        unknown += b->isUnknown() ? 1 : 0;
    }
    v.unknown = unknown > 0 && unknown == panel->antennaButtons().size() + panel->radioButtons().size();
    v.power = panel->powerLed() && panel->powerLed()->isChecked();
    v.send = panel->sendLed() && panel->sendLed()->isChecked();
    v.split = panel->splitLed() && panel->splitLed()->isChecked();
    return v;
}

// antennas: 1-based numbers of the lit antennas; radio: 1-based, 0 for none.
inline PanelView expectedView(const QList<int> &antennas, int radio, bool power, bool send = false, bool split = false)
{
    PanelView v;
    for (int i = 1; i <= 6; ++i)
        v.antennas << antennas.contains(i);
    for (int i = 1; i <= 3; ++i)
        v.radios << (i == radio);
    v.power = power;
    v.send = send;
    v.split = split;
    return v;
}

// While the link is down: no button lit, every one drawn as unknown, POWER dark.
inline PanelView unknownView()
{
    PanelView v = expectedView({}, 0, false);
    v.unknown = true;
    return v;
}

inline double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Writes the INI file for the simulator's port (relay box 0, the number the switch box reports,
// so no profile switch interferes) and builds and shows the window. The port is the simulator's
// pty unless `portName` names another way to it (its --link path, its TCP listener). False if
// anything is missing or the link does not come up.
inline bool startWindow(BoxSimProcess &sim, CMainWindow *&window, QString portName = QString())
{
    if (!sim.isRunning() && !sim.start()) {
        qWarning("simulator: %s", qPrintable(sim.errorString()));
        return false;
    }
    if (portName.isEmpty())
        portName = sim.portName();
    CSettingsRecord record;
    record.comPortName = portName;
    record.relayBoxId = 0;
    record.relayBoxName = QStringLiteral("Faults");
    record.save();

    window = new CMainWindow;
    window->show();
    // A network connection comes up after the window is built.
    return QTest::qWaitForWindowExposed(window) && g_device && g_device->remoteControlWidget() &&
           QTest::qWaitFor([]() { return g_device->isOpen(); }, 10000);
}

// Tears the window and its controller down, then deletes the antennas the controller left behind:
// in the program they live for the whole run, so nothing else frees them.
inline void destroyWindowAndAntennas(CMainWindow *&window)
{
    QList<QPointer<CVorlaneAntenna>> antennas;
    if (g_device) {
        for (CVorlaneAntenna *antenna : g_device->antennas())
            antennas << antenna;
    }
    mainwindowtesting::destroyWindow(window);
    for (const QPointer<CVorlaneAntenna> &antenna : antennas)
        delete antenna.data();
}

} // namespace faultwindow
