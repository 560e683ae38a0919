#pragma once

#include <QMetaObject>
#include <QtTest>

#include <memory>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "widgets/cvorlaneazimuthalwidget.h"

// What the map's tests share: a generic model, an antenna with the map's arrows, one animation tick.
namespace MapTesting {

// The generic model with a chosen number of antennas, and optionally without interface modes.
class TestModel : public CVorlaneRemoteControl
{
public:
    explicit TestModel(int antennas = 4, bool interfaceModes = true)
        : CVorlaneRemoteControl(CSettingsRecord()), m_antennas(antennas), m_interfaceModes(interfaceModes)
    {
        createAntennas(CSettingsRecord());
    }
    int antennaCount() const override { return m_antennas; }
    bool allowsInterfaceModes() const override { return m_interfaceModes; }

private:
    int m_antennas;
    bool m_interfaceModes;
};

inline std::unique_ptr<CVorlaneAntenna> makeAntenna(int index, double heading = 0.0)
{
    std::unique_ptr<CVorlaneAntenna> antenna(new CVorlaneAntenna(QStringLiteral(":images/arrow2.svg"), index));
    antenna->setFixedArrows(QStringLiteral(":images/arrow3.svg"), QStringLiteral(":images/arrow5.svg"));
    antenna->setColor(Qt::blue);
    antenna->setEnabled(true);
    antenna->setAngle(heading);
    antenna->setTarget(heading);
    return antenna;
}

inline void tick(CVorlaneAzimuthalWidget &map)
{
    QVERIFY(QMetaObject::invokeMethod(&map, "animate", Qt::DirectConnection));
}

} // namespace MapTesting
