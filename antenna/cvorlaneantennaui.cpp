/*
 * Turns edits in a form into changes to one antenna, its map and the saved settings. Signals reach
 * a slot, which returns early while no antenna is shown, then updates the antenna and writes one
 * settings entry through saveEntry. A confirmed heading takes one of two routes: with a rotor the
 * controller is asked to turn the antenna, without one the antenna takes the value immediately and
 * it is saved.
 */
#include "antenna/cvorlaneantennaui.h"

#include <QShowEvent>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "ui_cvorlaneantennaui.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"

namespace {
// A null antenna, an unset map widget and a widget of another type all give null, so callers need
// a single test.
CVorlaneAzimuthalWidget *mapOf(const CVorlaneAntenna *antenna)
{
    return antenna ? qobject_cast<CVorlaneAzimuthalWidget *>(antenna->mapWidget()) : nullptr;
}

// Every edit is saved at once through a freshly loaded record, so nothing else in the file is lost.
template <typename T> void saveEntry(T (CSettingsRecord::*array)[CSettingsRecord::SlotCount], int index, const T &value)
{
    // An antenna without a slot in the record keeps its edit in memory, but nothing is written.
    if (index < 0 || index >= CSettingsRecord::SlotCount)
        return;
    CSettingsRecord record;
    (record.*array)[index] = value;
    record.save();
}
} // namespace

CVorlaneAntennaUI::CVorlaneAntennaUI(int rotorCount, QWidget *parent)
    : QWidget(parent), m_container(parent), m_antenna(nullptr), m_form(new Ui::CVorlaneAntennaUI)
{
    // Must come first: it creates the widgets used below and connects the on_ slots by their
    // names.
    m_form->setupUi(this);
    m_form->nameEdit->setMaxLength(CSettingsRecord::TextLimit);
    m_form->rotorSelector->setRotorCount(rotorCount);

    // CSpinBox connected its own slot to valueChanged earlier, so in confirm mode 1
    // onTargetConfirm runs before this slot for the same change.
    connect(m_form->turnToSpinBox, SIGNAL(valueChanged(int)), this, SLOT(onTargetAngleValueChanged(int)));
    connect(m_form->turnToSpinBox, &CSpinBox::onConfirm, this, &CVorlaneAntennaUI::onTargetConfirm);
    connect(m_form->colorWidget, &CColorWidget::onColorChanged, this, &CVorlaneAntennaUI::onColorChanged);
    connect(m_form->rotorSelector, &CRotorSelectorWidget::onCurrentIndexChanged, this,
            &CVorlaneAntennaUI::onRotorSelectorIndexChanged);
}

CVorlaneAntennaUI::~CVorlaneAntennaUI()
{
    delete m_form;
}

void CVorlaneAntennaUI::showAntenna(CVorlaneAntenna *antenna)
{
    m_antenna = antenna;
    if (m_antenna)
        m_form->nameEdit->setText(m_antenna->name());
}

void CVorlaneAntennaUI::setRotorSelectorEnabled(bool enabled)
{
    m_form->rotorSelector->setEnabled(enabled);
}

void CVorlaneAntennaUI::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Choosing this antenna's tab makes it the map's current antenna.
    if (CVorlaneAzimuthalWidget *map = mapOf(m_antenna)) {
        map->setCurrentAntenna(m_antenna);
        map->update();
    }
}

void CVorlaneAntennaUI::onTargetAngleValueChanged(int value)
{
    CVorlaneAzimuthalWidget *map = mapOf(m_antenna);
    if (!map)
        return;
    // The next call carries just a value, so this antenna has to be the map's current one
    // beforehand.
    map->setCurrentAntenna(m_antenna);
    map->doChangeTargetAngleValue(value);
}

void CVorlaneAntennaUI::onTargetConfirm()
{
    CVorlaneAzimuthalWidget *map = mapOf(m_antenna);
    if (!map)
        return;
    const int value = m_form->turnToSpinBox->value();
    map->setCurrentAntenna(m_antenna);
    map->setCurrentTarget(value);

    if (m_antenna->hasRotor()) {
        if (!m_antenna->isEnabled()) {
            qDebug("ROTOR NAO CONECTADO");
            return;
        }
        // Needs no null test, since hasRotor() is true only when a controller is set.
        CVorlaneRemoteControl *controller = m_antenna->controller();
        if (!controller->setCurrentRotor(m_antenna->rotorIndex()))
            return;
        qDebug("tab vaio rodar para");
        controller->turnAntennaFromCurrentToTarget(m_antenna);
        return;
    }

    // Angle and target get the same value, so no turn is left pending: confirming 120 sets both to
    // 120.
    m_antenna->setAngle(value);
    qDebug("oaaoaoo6: %d", value);
    m_antenna->setTarget(value);
    map->update();
    // The cast is needed because the template deduces one type from both the array and the value.
    saveEntry(&CSettingsRecord::angles, m_antenna->index(), double(value));
}

void CVorlaneAntennaUI::onColorChanged(QColor color)
{
    CVorlaneAzimuthalWidget *map = mapOf(m_antenna);
    // Without a map the colour is neither applied nor saved, whereas a name edit needs no map.
    if (!map)
        return;
    m_antenna->setColor(color);
    map->update();
    saveEntry(&CSettingsRecord::colors, m_antenna->index(), m_antenna->color());
}

void CVorlaneAntennaUI::onRotorSelectorIndexChanged(int currentIndex)
{
    if (!m_antenna || currentIndex == m_antenna->rotorIndex())
        return;
    m_antenna->setRotorIndex(currentIndex);
    m_antenna->refreshPanel();
    // Read before updateDisplayStates and written back afterwards, so the antenna keeps its
    // heading through the rotor change whatever that update sets. Using it as the target too
    // leaves no turn pending.
    const double heading = m_antenna->angle();

    CVorlaneRemoteControl *controller = m_antenna->controller();
    CVorlaneAzimuthalWidget *map = controller ? controller->azimuthalWidget() : nullptr;
    if (map)
        map->updateDisplayStates(true, true);
    m_antenna->setAngle(heading);
    m_antenna->setTarget(heading);
    if (map) {
        const int index = m_antenna->index();
        const QList<CRotationDigitalDisplayWidget *> displays = map->displays();
        // Displays are matched to antennas by position, so an index beyond the list is skipped. A
        // heading of 47.8 is shown as 47.
        if (index >= 0 && index < displays.size())
            displays.at(index)->setRotation(static_cast<int>(heading), true);
    }
    saveEntry(&CSettingsRecord::rotorIds, m_antenna->index(), currentIndex);
}

void CVorlaneAntennaUI::on_nameEdit_returnPressed()
{
    if (!m_antenna)
        return;
    // Runs on Return, so text typed without it reaches neither the antenna nor the file.
    m_antenna->setName(m_form->nameEdit->text());
    if (CVorlaneAzimuthalWidget *map = mapOf(m_antenna))
        map->update();
    saveEntry(&CSettingsRecord::names, m_antenna->index(), m_antenna->name());
}

void CVorlaneAntennaUI::on_enabledCheckBox_clicked(bool checked)
{
    if (!m_antenna)
        return;
    m_antenna->setEnabled(checked);
    saveEntry(&CSettingsRecord::enabled, m_antenna->index(), checked);
}
