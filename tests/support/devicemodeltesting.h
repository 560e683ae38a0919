#pragma once

// Shared pieces of the device model tests: a log capture, the command lines in the received
// bytes, the lit pattern of a row of buttons, and a model that only the tests declare.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "device/models/cdevicemodelregistry.h"
#include "support/logcapture.h"
#include "support/wirecommands.h"

namespace devicemodels {
using ::LogCapture;

// The command lines in a received byte stream, line ends removed, empty lines dropped.
inline QStringList commandLines(const QByteArray &bytes)
{
    return commandsIn(bytes);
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

// The protocol row of the model below: the switch box's first two antennas, its first radio and
// their split keys, so that the simulator's switch box answers it.
inline constexpr CBoxModels::Row TwoAntennaSwitchRow{"sw402",
                                                     2,
                                                     {"K1", "K2"},
                                                     false,
                                                     1,
                                                     {"K7"},
                                                     0,
                                                     {},
                                                     {"KA", "KB"},
                                                     0,
                                                     CBoxModels::RotorMapping::None,
                                                     nullptr,
                                                     {-1, -1, -1, -1, -1, -1},
                                                     CBoxModels::StatusLayout::Switch,
                                                     false,
                                                     {30, 0, 10, 230, 0, 0, 0, 0},
                                                     CBoxModels::TwoByteQuery};
static_assert(CBoxModels::rowFits(TwoAntennaSwitchRow), "the two-antenna row fits the box");

// A model added the way the recipe in docs/DEVELOPING.md adds one, but in the test: an entry of
// its own with the switch box's behaviour class and a protocol row of its own, two antennas and
// one radio, answered by the simulator's switch box. Nothing else in the tree knows it.
inline CDeviceModel twoAntennaSwitch()
{
    CDeviceModel model = *CDeviceModelRegistry::find(QStringLiteral("sw408k"));
    model.key = QLatin1String(TwoAntennaSwitchRow.key);
    model.simulatorArguments = QStringList{"--model", "sw408k", "--antenna", "2", "--radio", "1"};
    CDeviceModelAnswers &a = model.answers;
    a.setProtocol(TwoAntennaSwitchRow);
    a.modelId = QStringLiteral("SW402");
    a.modelTitle = a.modelName = QStringLiteral("SW-402");
    a.relayBoxModel = QStringLiteral("VRT-402");
    return model;
}

// A four-antenna, two-radio switch whose radio keys follow its antennas (K5, K6), as such a box
// numbers them, and whose box no simulator row describes: a test builds the box from this row in
// process. A class that counted its keys instead of reading its row would send K7 and K8.
inline constexpr CBoxModels::Row FourAntennaSwitchRow{"sw406",
                                                      4,
                                                      {"K1", "K2", "K3", "K4"},
                                                      false,
                                                      2,
                                                      {"K5", "K6"},
                                                      0,
                                                      {},
                                                      {"KA", "KB", "KC", "KD"},
                                                      0,
                                                      CBoxModels::RotorMapping::None,
                                                      nullptr,
                                                      {-1, -1, -1, -1, -1, -1},
                                                      CBoxModels::StatusLayout::Switch,
                                                      false,
                                                      {30, 0, 10, 230, 0, 0, 0, 0},
                                                      CBoxModels::TwoByteQuery};
static_assert(CBoxModels::rowFits(FourAntennaSwitchRow), "the four-antenna row fits the box");

// Its entry: the switch box's class; the simulator arguments give only the box's starting state.
inline CDeviceModel fourAntennaSwitch()
{
    CDeviceModel model = *CDeviceModelRegistry::find(QStringLiteral("sw408k"));
    model.key = QLatin1String(FourAntennaSwitchRow.key);
    model.simulatorArguments = QStringList{"--antenna", "2", "--radio", "1"};
    CDeviceModelAnswers &a = model.answers;
    a.setProtocol(FourAntennaSwitchRow);
    a.modelId = QStringLiteral("SW406");
    a.modelTitle = a.modelName = QStringLiteral("SW-406");
    a.relayBoxModel = QStringLiteral("VRT-406");
    return model;
}

// The registry's models and the one above.
inline QList<CDeviceModel> registryModelsAndTwoAntennaSwitch()
{
    QList<CDeviceModel> models = CDeviceModelRegistry::models();
    models << twoAntennaSwitch();
    return models;
}
} // namespace devicemodels
