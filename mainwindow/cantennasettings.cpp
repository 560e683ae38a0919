/*
 * Spreads the antenna part of a CSettingsRecord over the antennas of g_device, their panels'
 * widgets and the map's displays, and takes the label editor's texts the other way, into a record
 * that it saves. No state is kept between calls, so g_device must exist before a method that reads
 * it runs. List position i picks entry i of the record's arrays, except when edited names are
 * stored, where the antenna's own index picks it. A panel is optional: without one, only its
 * widgets are passed over.
 */
#include "mainwindow/cantennasettings.h"

#include "ui_cvorlaneantennaui.h"

#include "antenna/ccolorwidget.h"
#include "antenna/crotorselectorwidget.h"
#include "antenna/cspinbox.h"
#include "antenna/cvorlaneantenna.h"
#include "antenna/cvorlaneantennaui.h"
#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "mainwindow/cmainwindow.h"
#include "widgets/cantennabutton.h"
#include "widgets/crotationdigitaldisplaywidget.h"
#include "widgets/cvorlaneazimuthalwidget.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// A button's caption may run over several lines, while the panel's name field is a single-line
// edit.
QString withSlashesForLineBreaks(QString text)
{
    // The pair goes first: after the single characters, "A\r\nB" would come out as "A//B" instead
    // of "A/B".
    text.replace(QLatin1String("\r\n"), QLatin1String("/"));
    text.replace(QLatin1Char('\n'), QLatin1Char('/'));
    text.replace(QLatin1Char('\r'), QLatin1Char('/'));
    return text;
}

// The form of an antenna's properties panel; null while the antenna has no panel.
Ui::CVorlaneAntennaUI *antennaForm(const CVorlaneAntenna *antenna)
{
    CVorlaneAntennaUI *panel = antenna ? antenna->panel() : nullptr;
    return panel ? panel->form() : nullptr;
}

// Sets a widget's value with its signals blocked, so it does not echo back as operator input.
template <typename T, typename F> void setQuietly(T *widget, F &&apply)
{
    // A form that lacks this widget is skipped, so callers can pass the form's pointer unchecked.
    if (!widget)
        return;
    // The blocker puts back the previous blocking state when it goes out of scope, after apply()
    // has run.
    const QSignalBlocker blocker(widget);
    apply(widget);
}

} // namespace

// Colour and the enabled flag of every antenna, on the antenna and its panel.
void CAntennaSettings::applyLooks(const CSettingsRecord &record)
{
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    // Capped at SlotCount because i also indexes the record's arrays; antennas beyond the cap keep
    // what they have.
    const int count = qMin(antennas.size(), int(CSettingsRecord::SlotCount));

    for (int i = 0; i < count; ++i) {
        CVorlaneAntenna *antenna = antennas.at(i);
        antenna->setColor(record.colors[i]);
        if (Ui::CVorlaneAntennaUI *form = antennaForm(antenna))
            setQuietly(form->colorWidget, [&](CColorWidget *w) { w->setColor(record.colors[i]); });
    }

    for (int i = 0; i < count; ++i) {
        CVorlaneAntenna *antenna = antennas.at(i);
        // The antenna takes the stored flag whether or not it has a rotor; only the check box
        // below makes the difference.
        antenna->setEnabled(record.enabled[i]);
        // A rotor antenna's check box follows its rotor, not the stored flag.
        Ui::CVorlaneAntennaUI *form = antennaForm(antenna);
        if (!antenna->hasRotor() && form)
            setQuietly(form->enabledCheckBox, [&](QCheckBox *w) { w->setChecked(record.enabled[i]); });
    }
}

// The stored headings, on the antennas, the map's displays and the panels.
void CAntennaSettings::applyHeadings(const CSettingsRecord &record)
{
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    const int count = qMin(antennas.size(), int(CSettingsRecord::SlotCount));

    CVorlaneAzimuthalWidget *controllerMap = g_device->azimuthalWidget();
    for (int i = 0; i < count; ++i) {
        CVorlaneAntenna *antenna = antennas.at(i);
        // Out of range, NaN or huge, it would reach the integer conversions below.
        const double h = CSettingsRecord::usableHeading(record.angles[i]);
        // The conversion cuts the fraction: a heading of 123.7 shows as 123 on the display and in
        // the spin boxes, while the antenna keeps 123.7.
        const int degrees = int(h);
        // Angle and target get the same value and the rotating flag is dropped, so a stored
        // heading is a position at rest and not a turn still to be made.
        antenna->setAngle(h);
        antenna->setTarget(h);
        antenna->setRotating(false);
        if (controllerMap) {
            const QList<CRotationDigitalDisplayWidget *> displays = controllerMap->displays();
            // The map may have fewer displays than there are antennas; those left over still get
            // their panel values below.
            if (i < displays.size()) {
                const QSignalBlocker blocker(displays.at(i));
                displays.at(i)->setRotation(degrees, false);
            }
        }
        if (Ui::CVorlaneAntennaUI *form = antennaForm(antenna)) {
            setQuietly(form->angleSpinBox, [&](QSpinBox *w) { w->setValue(degrees); });
            setQuietly(form->turnToSpinBox, [&](CSpinBox *w) { w->setValue(degrees); });
            // The selector follows the antenna's own rotor index; the record has no part in it.
            setQuietly(form->rotorSelector,
                       [&](CRotorSelectorWidget *w) { w->setCurrentIndex(antenna->rotorIndex()); });
        }
    }
}

void CAntennaSettings::applyNames(const CSettingsRecord &record, QTabWidget *tabs)
{
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    const int count = qMin(antennas.size(), int(CSettingsRecord::SlotCount));
    for (int i = 0; i < count; ++i) {
        CVorlaneAntenna *antenna = antennas.at(i);
        antenna->setName(record.names[i]);
        if (Ui::CVorlaneAntennaUI *form = antennaForm(antenna))
            setQuietly(form->nameEdit, [&](QLineEdit *w) { w->setText(record.names[i]); });
        // The caption goes to the tab at the antenna's own index, not at its place in the list:
        // index 0 gives "A1".
        tabs->setTabText(antenna->index(), QStringLiteral("A") + QString::number(antenna->index() + 1));
    }
}

void CAntennaSettings::applyEditedLabels(const QList<CAntennaButton *> &edited,
                                         const QList<CAntennaButton *> &editedRadios,
                                         CVorlaneRemoteControlWidget *panel)
{
    CSettingsRecord record;
    const QList<CVorlaneAntenna *> antennas = g_device->antennas();
    // Texts and antennas are paired by position, and the longer list's surplus is ignored.
    for (int i = 0; i < edited.size() && i < antennas.size(); ++i) {
        CVorlaneAntenna *antenna = antennas.at(i);
        const QString text = edited.at(i)->text();
        antenna->setName(text);
        if (Ui::CVorlaneAntennaUI *form = antennaForm(antenna))
            form->nameEdit->setText(withSlashesForLineBreaks(text));
        // The slot is the antenna's index, which need not equal i, so it is checked against the
        // array's bounds separately. The name is read back from the antenna, so the file gets what
        // the antenna holds.
        if (antenna->index() >= 0 && antenna->index() < CSettingsRecord::SlotCount)
            record.names[antenna->index()] = antenna->name();
    }
    const QList<CAntennaButton *> radios = panel->radioButtons();
    for (int j = 0; j < editedRadios.size() && j < radios.size(); ++j) {
        const QString text = editedRadios.at(j)->text();
        radios.at(j)->setText(text);
        // A radio beyond the last slot still shows its new text, but the text is not stored.
        if (j < CSettingsRecord::SlotCount)
            record.radioNames[j] = text;
    }
    // One save at the end writes antenna and radio names together.
    record.save();
}

void CAntennaSettings::setTurnToConfirmMode(const QList<CVorlaneAntenna *> &antennas, int mode)
{
    for (CVorlaneAntenna *antenna : antennas) {
        if (Ui::CVorlaneAntennaUI *form = antennaForm(antenna))
            form->turnToSpinBox->setConfirmMode(mode);
    }
}
