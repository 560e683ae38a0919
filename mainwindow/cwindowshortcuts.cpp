#include "mainwindow/cwindowshortcuts.h"

#include "device/cvorlaneremotecontrol.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cmemorybutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

CWindowShortcuts::CWindowShortcuts(QWidget *window) : QObject(window), m_window(window) {}

QShortcut *CWindowShortcuts::add(const QString &key)
{
    return new QShortcut(QKeySequence(key), m_window, nullptr, nullptr, Qt::WindowShortcut);
}

void CWindowShortcuts::createMemoryKeys(const QVector<CMemoryButton *> &buttons)
{
    for (int n = 1; n <= 10; ++n) {
        CMemoryButton *button = buttons.at(n - 1);
        const QString key = QString::asprintf("Shift+F%d", n);
        m_memory.append(add(key));
        button->setToolTip(QStringLiteral("M") + QString::number(n) + QLatin1Char('\t') + key);
        button->setPending(false);
    }
    m_memory.append(add(QStringLiteral("F12")));
    m_rotorToggle = add(QStringLiteral("F9"));
}

void CWindowShortcuts::createPanelKeys(CVorlaneRemoteControlWidget *panel)
{
    const QList<CAntennaButton *> antennaButtons = panel->antennaButtons();
    for (int n = 1; n <= antennaButtons.size(); ++n) {
        const QString key = QString::asprintf("F%d", n);
        m_antenna.append(add(key));
        antennaButtons.at(n - 1)->setToolTip(QStringLiteral("RX") + QString::number(n) + QLatin1Char('\t') + key);
    }

    const QList<CLedButton *> txButtons = panel->txButtons();
    for (int n = 1; n <= txButtons.size(); ++n) {
        const QString key = QString::asprintf("F%d", n + 4);
        m_tx.append(add(key));
        txButtons.at(n - 1)->setToolTip(QStringLiteral("TX") + QString::number(n) + QLatin1Char('\t') + key);
    }
}

void CWindowShortcuts::createRadioKeys(CVorlaneRemoteControl *device)
{
    CVorlaneRemoteControlWidget *panel = device->remoteControlWidget();
    // F9 is the rotor toggle; a box without rotors needs it for its third radio.
    if (device->radioCount() > 0 && device->rotorCount() <= 0) {
        delete m_rotorToggle;
        m_rotorToggle = nullptr;
    }
    const QList<CAntennaButton *> radioButtons = panel->radioButtons();
    for (int n = 1; n <= device->radioCount(); ++n) {
        const QString key = QString::asprintf("F%d", n + 6);
        m_radio.append(add(key));
        if (n - 1 < radioButtons.size())
            radioButtons.at(n - 1)->setToolTip(QStringLiteral("Radio ") + QString::number(n) + QLatin1Char('\t') + key);
    }

    // F12 (the +180 memory key) arms the split on a box with a SPLIT LED.
    if (CLedButton *split = panel->splitLed())
        split->setToolTip(tr("Arm split: the next antenna press sends the split command for that antenna "
                             "instead of switching to it, F12"));
    if (CLedButton *power = panel->powerLed())
        power->setToolTip(tr("Power: lit while the box answers the status queries, dark while it does not "
                             "(link down, box off)"));

    if (m_rotorToggle)
        m_rotorToggle->setEnabled(device->hasRotorToggleKey());
    for (QShortcut *shortcut : qAsConst(m_antenna))
        shortcut->setEnabled(device->hasAntennaKeys());
}

void CWindowShortcuts::pressAntenna(QShortcut *key, CVorlaneRemoteControlWidget *panel) const
{
    const int k = key ? m_antenna.indexOf(key) : -1;
    if (k < 0 || !panel)
        return;
    const QList<CAntennaButton *> buttons = panel->antennaButtons();
    if (k >= buttons.size())
        return;
    CAntennaButton *button = buttons.at(k);
    button->setChecked(!button->isChecked());
    panel->processAntennaButton(button);
}

void CWindowShortcuts::pressTx(QShortcut *key, CVorlaneRemoteControlWidget *panel) const
{
    const int k = key ? m_tx.indexOf(key) : -1;
    if (k < 0 || !panel)
        return;
    const QList<CLedButton *> buttons = panel->txButtons();
    if (k >= buttons.size())
        return;
    CLedButton *button = buttons.at(k);
    button->setChecked(!button->isChecked());
    panel->processTxButton(button);
}
