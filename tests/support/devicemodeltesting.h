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

// A model added the way the recipe in docs/DEVELOPING.md adds one, but in the test: an entry of
// its own with the switch box's behaviour class, two antennas and one radio, answered by the
// simulator's switch box. Nothing else in the tree knows it.
inline CDeviceModel twoAntennaSwitch()
{
    CDeviceModel model = *CDeviceModelRegistry::find(QStringLiteral("sw408k"));
    model.key = QStringLiteral("sw402");
    model.simulatorArguments = QStringList{"--model", "switch", "--antenna", "2", "--radio", "1"};
    CDeviceModelAnswers &a = model.answers;
    a.modelId = QStringLiteral("SW402");
    a.modelTitle = a.modelName = QStringLiteral("SW-402");
    a.relayBoxModel = QStringLiteral("VRT-402");
    a.antennaCount = 2;
    a.radioCount = 1;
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
