#include "device/models/cdevicemodelregistry.h"

#include "device/models/cdevicekt200x.h"
#include "device/models/cdevicert517mcontrol.h"
#include "device/models/cdevicesw405pcontrol.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "device/models/cdevicetridexms.h"
#include "device/cvorlaneremotecontrol.h"

namespace {
const char *const InUseKey = "sw408k";

template <typename Model> CVorlaneRemoteControl *make(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
{
    return new Model(config, answers);
}

// The entry's behaviour class: what it builds.
template <typename Model> void buildAs(CDeviceModel &model)
{
    model.create = &make<Model>;
    model.modelClass = &Model::staticMetaObject;
}

QList<CDeviceModel> declareModels()
{
    QList<CDeviceModel> list;

    CDeviceModel generic;
    generic.key = QStringLiteral("generic");
    buildAs<CVorlaneRemoteControl>(generic);
    generic.simulatorArguments =
        QStringList{"--model", "rotor", "--relay", "1", "--antenna", "1", "--heading0", "120", "--heading1", "250"};
    generic.relayBoxId = 1;
    CDeviceModelAnswers &a = generic.answers;
    a.modelId = QStringLiteral("TRIDEXM");
    a.modelTitle = QStringLiteral("Tridex Multi");
    a.modelName = QStringLiteral("Tridex");
    a.relayBoxModel = QStringLiteral("VRT-Tridex");
    a.antennaCount = 4;
    a.rotorCount = 2;
    a.txLedCount = 4;
    a.monitoringInterval = 1500;
    a.hasRelayBoxId = true;
    a.allowsInterfaceModes = true;
    a.boundedAnimation = true;
    a.hasSettingsDialog = true;
    list.append(generic);

    CDeviceModel sw408k;
    sw408k.key = QStringLiteral("sw408k");
    buildAs<CDeviceSW408KControl>(sw408k);
    sw408k.simulatorArguments = QStringList{"--model", "switch", "--antenna", "2", "--radio", "1"};
    CDeviceModelAnswers &s = sw408k.answers;
    s.modelId = QStringLiteral("SW408K");
    s.modelTitle = QStringLiteral("SW-408K Remote Control");
    s.modelName = QStringLiteral("SW-408K");
    s.relayBoxModel = QStringLiteral("VRT-408");
    s.antennaCount = 6;
    s.radioCount = 3;
    s.monitoringInterval = 50;
    s.hasSendLed = true;
    s.hasSplitLed = true;
    s.laysOutPanel = true;
    s.hasLogo = true;
    s.hasModelLabels = true;
    s.showsLabelTitle = true;
    s.hasLabelEditor = true;
    s.boundedAnimation = true;
    s.hasSettingsDialog = true;
    list.append(sw408k);

    CDeviceModel kt200x;
    kt200x.key = QStringLiteral("kt200x");
    buildAs<CDeviceKT200X>(kt200x);
    kt200x.simulatorArguments = QStringList{"--model", "rotor", "--relay", "1", "--rotor", "0", "--heading0", "237"};
    kt200x.relayBoxId = 1;
    CDeviceModelAnswers &k = kt200x.answers;
    k.modelId = k.modelTitle = k.modelName = k.relayBoxModel = QStringLiteral("KT200X");
    k.antennaCount = 1;
    k.rotorCount = 1;
    k.monitoringInterval = 500;
    k.hasRelayBoxId = true;
    k.allowsInterfaceModes = true;
    k.laysOutPanel = true;
    k.handlesArrowKeys = true;
    k.hasSettingsDialog = true;
    // No rotor to toggle, no antenna button to press, and the one antenna is fixed to the one
    // rotor: nothing to edit in its properties.
    k.hasRotorToggleKey = false;
    k.hasAntennaKeys = false;
    k.hasAntennaProperties = false;
    list.append(kt200x);

    CDeviceModel tridexms;
    tridexms.key = QStringLiteral("tridexms");
    buildAs<CDeviceTridexMS>(tridexms);
    tridexms.simulatorArguments =
        QStringList{"--model", "rotor", "--rotor", "none", "--relay", "1", "--antenna", "1,3"};
    tridexms.relayBoxId = 1;
    CDeviceModelAnswers &t = tridexms.answers;
    t.modelId = t.modelTitle = t.modelName = t.relayBoxModel = QStringLiteral("TridexM-S");
    t.antennaCount = 4;
    t.txLedCount = 4;
    t.monitoringInterval = 1500;
    t.hasRelayBoxId = true;
    t.hasSendLed = true;
    t.laysOutPanel = true;
    t.hasLogo = true;
    t.hasModelLabels = true;
    t.showsLabelTitle = true;
    t.boundedAnimation = true;
    t.hasSettingsDialog = true;
    t.exclusivePanel = false;
    list.append(tridexms);

    // The RT-517M and the RT-509P are switch boxes: what they do not declare is the switch's.
    CDeviceModel rt517m = sw408k;
    rt517m.key = QStringLiteral("rt517m");
    buildAs<CDeviceRT517MControl>(rt517m);
    rt517m.simulatorArguments =
        QStringList{"--model", "rt517", "--antenna", "3", "--radio", "2", "--heading0", "40", "--heading1", "300"};
    CDeviceModelAnswers &r = rt517m.answers;
    r.modelId = QStringLiteral("RT517M");
    r.modelTitle = r.modelName = QStringLiteral("RT-517M");
    r.relayBoxModel = QStringLiteral("RT-517");
    r.rotorCount = 2;
    list.append(rt517m);

    CDeviceModel sw405p = sw408k;
    sw405p.key = QStringLiteral("sw405p");
    buildAs<CDeviceSW405PControl>(sw405p);
    sw405p.simulatorArguments = QStringList{"--model", "sw405", "--antenna", "4", "--send"};
    CDeviceModelAnswers &p = sw405p.answers;
    p.modelId = QStringLiteral("RT509P");
    p.modelTitle = p.modelName = QStringLiteral("RT-509P");
    p.relayBoxModel = QStringLiteral("SW-405");
    p.radioCount = 0;
    list.append(sw405p);

    return list;
}
} // namespace

const QList<CDeviceModel> &CDeviceModelRegistry::models()
{
    static const QList<CDeviceModel> list = declareModels();
    return list;
}

const CDeviceModelAnswers &CDeviceModelRegistry::answersOf(const QMetaObject *modelClass)
{
    for (const CDeviceModel &model : models()) {
        if (model.modelClass == modelClass)
            return model.answers;
    }
    qFatal("CDeviceModelRegistry: no model is built by %s", modelClass ? modelClass->className() : "(null)");
}

const CDeviceModel *CDeviceModelRegistry::find(const QString &key)
{
    for (const CDeviceModel &model : models()) {
        if (model.key == key)
            return &model;
    }
    return nullptr;
}

const CDeviceModel &CDeviceModelRegistry::inUse()
{
    return *find(QLatin1String(InUseKey));
}

CVorlaneRemoteControl *CDeviceModel::build(const CSettingsRecord &config) const
{
    return create(config, answers);
}

QStringList CDeviceModelRegistry::keys()
{
    QStringList list;
    for (const CDeviceModel &model : models())
        list << model.key;
    return list;
}
