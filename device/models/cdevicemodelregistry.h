#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "device/protocol/cboxmodels.h"

class CSettingsRecord;
class CVorlaneRemoteControl;
struct QMetaObject;

// What a model answers to the controller's model queries, declared here once: the controller
// keeps the answers it was built with, its answer virtuals return them, its constructor makes
// antennaCount antennas and polls every monitoringInterval ms, and the panel it attaches follows
// the counts and flags. Model classes hold only behaviour.
struct CDeviceModelAnswers
{
    // The model's protocol: its keys, gaps and status query, and the counts below.
    const CBoxModels::Row *protocol = nullptr;
    QString modelId;
    QString modelTitle;
    QString modelName;
    QString relayBoxModel;
    int antennaCount = 0;
    int rotorCount = 0;
    int radioCount = 0;
    int txLedCount = 0;
    int monitoringInterval = 0;
    bool hasRelayBoxId = false;
    bool allowsInterfaceModes = false;
    bool hasSendLed = false;
    bool hasSplitLed = false;
    bool laysOutPanel = false;
    bool hasLogo = false;
    bool hasModelLabels = false;
    bool showsLabelTitle = false;
    bool hasLabelEditor = false;
    bool boundedAnimation = false;
    bool handlesArrowKeys = false;
    bool usesStatusAndAngleQuery = false;
    bool hasSettingsDialog = false;
    bool hasRotorToggleKey = true;
    bool hasAntennaKeys = true;
    bool hasAntennaProperties = true;
    // The panel keeps one antenna button lit at a time.
    bool exclusivePanel = true;

    // The protocol row, and the counts taken from it: the controller answers its row's counts.
    void setProtocol(const CBoxModels::Row &row);
};

// One device model of the family: how to build it, which simulated box answers it, and its answers.
struct CDeviceModel
{
    using Factory = CVorlaneRemoteControl *(*)(const CSettingsRecord &config, const CDeviceModelAnswers &answers);

    // The one name of the model ("sw408k"): its protocol row's key, the simulator's --model, file
    // names and tests.
    QString key;
    // Builds the behaviour class with the answers it is given.
    Factory create = nullptr;
    // The class create() builds.
    const QMetaObject *modelClass = nullptr;
    // vorlane-boxsim arguments of a box that answers this model: "--model" and its key, and the
    // state (relay box number, antennas, rotors) a link test or a preview starts from.
    QStringList simulatorArguments;
    // The relay box number that box reports; the controller is set to expect it.
    int relayBoxId = 0;
    CDeviceModelAnswers answers;

    // A controller of this model: its class with its answers.
    CVorlaneRemoteControl *build(const CSettingsRecord &config) const;
};

// Every device model, declared once: the application, the preview tool, the bench and the tests
// read them from here. Adding a model adds its protocol row (device/protocol/cboxmodels.h), which the
// simulator answers from, one entry here and, where it behaves differently, its behaviour class.
class CDeviceModelRegistry
{
public:
    static const QList<CDeviceModel> &models();
    // The model with this key, or null.
    static const CDeviceModel *find(const QString &key);
    // The answers of the first model built by this class: what a model class constructed on its
    // own (from the configuration alone) answers. Every model class has an entry.
    static const CDeviceModelAnswers &answersOf(const QMetaObject *modelClass);
    // The model the application builds.
    static const CDeviceModel &inUse();
    static QStringList keys();
};
