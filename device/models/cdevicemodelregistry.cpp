/*
 * Holds the table of supported models and looks them up by key or by behaviour class.
 * declareModels() joins each protocol row from CBoxModels with the model's own answers, its
 * simulator arguments and a function that creates its class. The table is built at the first call
 * of models() and stays unchanged, so pointers and references into it remain valid.
 * CDeviceModel::build() then creates the controller with the answers of its entry.
 */
#include "device/models/cdevicemodelregistry.h"

#include "device/models/cdevicekt200x.h"
#include "device/models/cdevicert517mcontrol.h"
#include "device/models/cdevicesw405pcontrol.h"
#include "device/models/cdevicesw408kcontrol.h"
#include "device/models/cdevicetridexms.h"
#include "device/cvorlaneremotecontrol.h"

#include <type_traits>

namespace {
// Gives the constructors of the different classes one function signature, so that an entry can
// store a plain pointer to it.
template <typename Model> CVorlaneRemoteControl *make(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
{
    return new Model(config, answers);
}

// The entry's behaviour class: what it builds. Without Q_OBJECT a class would share its base's
// meta-object, and so its base's entry and answers.
template <typename Model> void buildAs(CDeviceModel &model)
{
    // The type of &Model::qt_metacall names the class that declares the function. For a class
    // without Q_OBJECT that is its base, so the types differ and the build stops here.
    static_assert(std::is_same_v<decltype(&Model::qt_metacall), int (Model::*)(QMetaObject::Call, int, void **)>,
                  "a model class declares Q_OBJECT");
    model.create = &make<Model>;
    model.modelClass = &Model::staticMetaObject;
}

// An entry for the protocol row with this key: the key, the row's counts, the simulated box with
// its starting state; the other answers those of `like`.
CDeviceModel entry(const char *key, const QStringList &simulatorState, const CDeviceModelAnswers &like = {})
{
    const CBoxModels::Row *row = CBoxModels::find(key);
    // qFatal() does not return, so row is not null below.
    if (!row)
        qFatal("CDeviceModelRegistry: no protocol row %s", key);
    CDeviceModel model;
    model.key = QLatin1String(row->key);
    model.answers = like;
    // Comes after the copy from `like`, so the protocol and the counts are those of this row even
    // when the other answers are borrowed.
    model.answers.setProtocol(*row);
    // For kt200x this gives --model kt200x --relay 1 --heading0 237.
    model.simulatorArguments = QStringList{QStringLiteral("--model"), model.key} + simulatorState;
    return model;
}

QList<CDeviceModel> declareModels()
{
    QList<CDeviceModel> list;

    CDeviceModel generic =
        entry("generic", {"--relay", "1", "--antenna", "1", "--heading0", "120", "--heading1", "250"});
    // This entry creates the base class itself, with no subclass of its own.
    buildAs<CVorlaneRemoteControl>(generic);
    generic.relayBoxId = 1;
    // A reference into the entry: append() copies the entry, so everything has to be filled in
    // before it.
    CDeviceModelAnswers &a = generic.answers;
    a.modelId = QStringLiteral("TRIDEXM");
    a.modelTitle = QStringLiteral("Tridex Multi");
    a.modelName = QStringLiteral("Tridex");
    a.relayBoxModel = QStringLiteral("VRT-Tridex");
    a.monitoringInterval = 1500;
    a.hasRelayBoxId = true;
    a.allowsInterfaceModes = true;
    a.boundedAnimation = true;
    a.hasSettingsDialog = true;
    list.append(generic);

    CDeviceModel sw408k = entry("sw408k", {"--antenna", "2", "--radio", "1"});
    buildAs<CDeviceSW408KControl>(sw408k);
    // The rt517m and sw405p entries below start from a copy of these answers, so a value changed
    // here reaches them too unless they set their own, and they must come after this block.
    CDeviceModelAnswers &s = sw408k.answers;
    s.modelId = QStringLiteral("SW408K");
    s.modelTitle = QStringLiteral("SW-408K Remote Control");
    s.modelName = QStringLiteral("SW-408K");
    s.relayBoxModel = QStringLiteral("VRT-408");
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

    CDeviceModel kt200x = entry("kt200x", {"--relay", "1", "--heading0", "237"});
    buildAs<CDeviceKT200X>(kt200x);
    kt200x.relayBoxId = 1;
    CDeviceModelAnswers &k = kt200x.answers;
    // One text serves as id, title, name and relay box model.
    k.modelId = k.modelTitle = k.modelName = k.relayBoxModel = QStringLiteral("KT200X");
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

    CDeviceModel tridexms = entry("tridexms", {"--rotor", "none", "--relay", "1", "--antenna", "1,3"});
    buildAs<CDeviceTridexMS>(tridexms);
    tridexms.relayBoxId = 1;
    CDeviceModelAnswers &t = tridexms.answers;
    t.modelId = t.modelTitle = t.modelName = t.relayBoxModel = QStringLiteral("TridexM-S");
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
    CDeviceModel rt517m =
        entry("rt517m", {"--antenna", "3", "--radio", "2", "--heading0", "40", "--heading1", "300"}, sw408k.answers);
    // The copied answers do not include the class: create and modelClass lie in the entry itself
    // and are set for each model.
    buildAs<CDeviceRT517MControl>(rt517m);
    CDeviceModelAnswers &r = rt517m.answers;
    r.modelId = QStringLiteral("RT517M");
    r.modelTitle = r.modelName = QStringLiteral("RT-517M");
    r.relayBoxModel = QStringLiteral("RT-517");
    list.append(rt517m);

    CDeviceModel sw405p = entry("sw405p", {"--antenna", "4", "--send"}, sw408k.answers);
    buildAs<CDeviceSW405PControl>(sw405p);
    // Only the four texts differ from the switch's answers; the counts already come from the
    // sw405p row. find() goes by the key sw405p, not by the modelId RT509P.
    CDeviceModelAnswers &p = sw405p.answers;
    p.modelId = QStringLiteral("RT509P");
    p.modelTitle = p.modelName = QStringLiteral("RT-509P");
    p.relayBoxModel = QStringLiteral("SW-405");
    list.append(sw405p);

    return list;
}
} // namespace

const QList<CDeviceModel> &CDeviceModelRegistry::models()
{
    // Built once, at the first call, which also keeps it independent of the order in which static
    // objects of other files are initialised.
    static const QList<CDeviceModel> list = declareModels();
    return list;
}

const CDeviceModelAnswers &CDeviceModelRegistry::answersOf(const QMetaObject *modelClass)
{
    for (const CDeviceModel &model : models()) {
        // Compares addresses, not class names. This works because each model class has a
        // meta-object of its own, as buildAs() enforces; a class derived from a model without an
        // entry here ends in qFatal().
        if (model.modelClass == modelClass)
            return model.answers;
    }
    qFatal("CDeviceModelRegistry: no model is built by %s", modelClass ? modelClass->className() : "(null)");
}

const CDeviceModel *CDeviceModelRegistry::find(const QString &key)
{
    // The comparison is case-sensitive: "KT200X" does not find kt200x and gives null.
    for (const CDeviceModel &model : models()) {
        if (model.key == key)
            return &model;
    }
    return nullptr;
}

const CDeviceModel &CDeviceModelRegistry::inUse()
{
    // CBoxModels::InUseKey has to be the key of an entry in declareModels(), as the result is
    // dereferenced directly.
    return *find(QLatin1String(CBoxModels::InUseKey));
}

void CDeviceModelAnswers::setProtocol(const CBoxModels::Row &row)
{
    // Only the address is kept, so the row must outlive these answers and their copies.
    protocol = &row;
    antennaCount = row.antennas;
    rotorCount = row.rotorCount;
    radioCount = row.radios;
    txLedCount = row.txFlags;
}

CVorlaneRemoteControl *CDeviceModel::build(const CSettingsRecord &config) const
{
    // Needs an entry that went through buildAs(), which sets create.
    return create(config, answers);
}

QStringList CDeviceModelRegistry::keys()
{
    // The keys come in the order in which declareModels() appends the entries.
    QStringList list;
    for (const CDeviceModel &model : models())
        list << model.key;
    return list;
}
