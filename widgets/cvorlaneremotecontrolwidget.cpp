/*
 * Builds the panel's buttons and LEDs for one device, turns presses into signals that carry a
 * button's index, and draws what the box reports. A press runs from a button's signal through a
 * slot, which finds the button's place in its list, to one of the panel's own signals; on a model
 * that lays out its panel, the press leaves the button as it was. State comes back through
 * showStatus(), showUnknown() and showAsked(). The SEND LED has two writers: while the flash
 * counter is above zero, showStatus() leaves that LED to the flash timer.
 */
#include "widgets/cvorlaneremotecontrolwidget.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QSignalBlocker>

#include "device/cvorlaneremotecontrol.h"
#include "widgets/cantennabutton.h"
#include "widgets/cfittedlabel.h"
#include "widgets/cledbutton.h"
#include "widgets/crotationdialwidget.h"
#include "widgets/crotationdigitaldisplaywidget.h"

namespace {
// Compares addresses, so a button from another list gives -1, which the callers treat as a press
// to drop.
template <typename T> int indexOfButton(const QList<T *> &buttons, const QAbstractButton *button)
{
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i) == button)
            return i;
    }
    return -1;
}

const char *const CaptionStyle = "background-color: transparent; font-size: 10px;";

// The soft shadow along the left and top edges: dark at the edge, fading to the panel colour.
void setShadowStops(QLinearGradient &gradient)
{
    gradient.setColorAt(0, QColor(0, 0, 0, 80));
    gradient.setColorAt(1, QColor(25, 25, 25, 0));
}
} // namespace

// The LED and label pointers start null and stay so on a model without them, so the methods that
// draw state test them first. The flash timer is connected once here; flashSendLed() only has to
// start it.
CVorlaneRemoteControlWidget::CVorlaneRemoteControlWidget(QWidget *parent)
    : QWidget(parent), m_exclusive(true), m_device(nullptr), m_digitalDisplay(nullptr), m_dial(nullptr),
      m_logoLabel(nullptr), m_modelLabel1(nullptr), m_modelLabel2(nullptr), m_titleLabel(nullptr), m_powerLed(nullptr),
      m_powerLabel(nullptr), m_sendLed(nullptr), m_sendLabel(nullptr), m_splitLed(nullptr), m_splitLabel(nullptr)
{
    m_digitalDisplay = new CRotationDigitalDisplayWidget(this);
    m_digitalDisplay->hide();
    m_dial = new CRotationDialWidget(this);
    m_dial->hide();
    m_sendFlashTimer.setInterval(SendFlashTickMs);
    connect(&m_sendFlashTimer, &QTimer::timeout, this, [this]() { sendFlashTick(); });
}

// Nothing in this class shows the caption again after hiding it.
QLabel *CVorlaneRemoteControlWidget::createCaption(const QString &text)
{
    QLabel *label = new CFittedLabel(text, this);
    label->setStyleSheet(QString::fromLatin1(CaptionStyle));
    label->hide();
    return label;
}

CLedButton *CVorlaneRemoteControlWidget::createIndicator(const QString &text)
{
    CLedButton *led = new CLedButton(this);
    led->setText(text);
    led->setBorderRadius(4);
    led->setFontSize(8);
    // The LED shows the box's state from the last poll; a click only asks the box.
    led->setIndicator(true);
    return led;
}

// Needs m_device, so it runs only after setRemoteControl() has stored it. POWER depends on
// hasSendLed() too: a model has both LEDs or neither.
void CVorlaneRemoteControlWidget::createIndicators()
{
    if (m_device->hasSendLed()) {
        m_sendLabel = createCaption(QStringLiteral("Send"));
        m_sendLed = createIndicator(QStringLiteral("SEND"));
        // The box drives SEND; the operator must not toggle it.
        m_sendLed->setEnabled(false);
        m_powerLabel = createCaption(QStringLiteral("Power"));
        m_powerLed = createIndicator(QStringLiteral("POWER"));
        m_powerLed->setCheckedBackgroundColor(Qt::green);
        m_powerLed->setCheckedTextColor(Qt::black);
    }

    if (m_device->hasSplitLed()) {
        m_splitLabel = createCaption(QStringLiteral("Split"));
        m_splitLed = createIndicator(QStringLiteral("SPLIT"));
    }
}

void CVorlaneRemoteControlWidget::setRemoteControl(CVorlaneRemoteControl *device)
{
    // The first device stays for good, as a second pass would append another set of buttons to the
    // lists. A null device changes nothing, and a later call can still attach one.
    if (m_device)
        return;
    m_device = device;
    if (!m_device)
        return;
    // A flash ends with the device's SEND: it stops where it is when the device goes.
    connect(m_device, &QObject::destroyed, this, [this]() {
        // Stopping the timer keeps a later tick from asking the destroyed device for its last
        // status.
        m_sendFlashTicks = 0;
        m_sendFlashTimer.stop();
    });

    // Captions count from 1 but signals carry the list index: "Ant 1" is reported as 0.
    for (int i = 1; i <= m_device->antennaCount(); ++i) {
        CAntennaButton *button = new CAntennaButton(this);
        button->setText(tr("Ant ") + QString::number(i));
        m_antennaButtons.append(button);
        // clicked, not toggled: setChecked() does not emit clicked, so showStatus() can light
        // these buttons without it counting as a press.
        connect(button, &QAbstractButton::clicked, this, &CVorlaneRemoteControlWidget::onAntennaButtonStatusChange);
    }

    for (int i = 0; i < m_device->txLedCount(); ++i) {
        CLedButton *button = new CLedButton(this);
        button->setText(QStringLiteral("TX"));
        button->setIndicator(true);
        m_txButtons.append(button);
        connect(button, &QAbstractButton::clicked, this, &CVorlaneRemoteControlWidget::onAntennaTXButtonPressed);
    }

    for (int j = 1; j <= m_device->radioCount(); ++j) {
        CAntennaButton *button = new CAntennaButton(this);
        button->setText(tr("Radio ") + QString::number(j));
        button->setColor(Qt::yellow);
        m_radioButtons.append(button);
        // toggled also fires on setChecked(), so code in this class that sets a radio button
        // blocks its signals first; otherwise a status from the box would go back to it as a
        // press.
        connect(button, &QAbstractButton::toggled, this, &CVorlaneRemoteControlWidget::onRadioButtonStatusChange);
    }

    createIndicators();

    if (m_device->hasLogo()) {
        m_logoLabel = new QLabel(this);
        m_logoLabel->setStyleSheet(QString::fromLatin1(CaptionStyle));
        m_logoLabel->setPixmap(QPixmap(QStringLiteral(":/images/logo.png"))
                                   .scaled(80, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    if (m_device->hasModelLabels()) {
        m_modelLabel1 = new CFittedLabel(this);
        m_modelLabel1->setStyleSheet(QStringLiteral("background-color: transparent; font-size: 16px; color: white;"));
        m_modelLabel2 = new CFittedLabel(this);
        m_modelLabel2->setStyleSheet(QStringLiteral("background-color: transparent; font-size: 11px; color: white;"));
    }

    // The title starts out empty; CWidgetView::showTitle() fills it.
    if (m_device->showsLabelTitle()) {
        m_titleLabel = new CFittedLabel(this);
        m_titleLabel->setStyleSheet(QStringLiteral("background-color: transparent; font-size: 20px; color: white;"));
    }
}

// Reached from a click and from CWidgetView::pressAntennaAgain(), both with the button already
// toggled. Where the model lays out the panel, pressing the lit "Ant 2" first unchecks it; the
// toggle below lights it again and (1, true) goes out.
void CVorlaneRemoteControlWidget::processAntennaButton(QAbstractButton *button)
{
    const int index = indexOfButton(m_antennaButtons, button);
    if (index < 0)
        return;

    if (!m_device || !m_device->laysOutPanel()) {
        emit onAtennaButtonChange(index, button->isChecked());
        return;
    }
    // A press asks for the antenna, also the selected one again (the box must not be left without
    // a selection); the lit buttons stay those the box reported until it reports the new one.
    button->setChecked(!button->isChecked());
    // Sent after the undo, so a slot that reads the buttons finds them as they were before the
    // press.
    emit onAtennaButtonChange(index, true);
}

void CVorlaneRemoteControlWidget::processTxButton(QAbstractButton *button)
{
    const int index = indexOfButton(m_txButtons, button);
    if (index >= 0)
        emit onAtennaTXButtonChange(index);
}

void CVorlaneRemoteControlWidget::onAntennaButtonStatusChange()
{
    // The antenna buttons share this slot, and sender() tells which one was clicked. Called
    // directly rather than by a signal, it finds no sender and does nothing.
    CAntennaButton *button = dynamic_cast<CAntennaButton *>(sender());
    if (button)
        processAntennaButton(button);
}

void CVorlaneRemoteControlWidget::onRadioButtonStatusChange()
{
    CAntennaButton *button = dynamic_cast<CAntennaButton *>(sender());
    if (!button)
        return;
    const int index = indexOfButton(m_radioButtons, button);
    if (index < 0)
        return;
    // The state the press asks for; the radio is lit only once the box reports it.
    const bool asked = button->isChecked();
    // Undoing the toggle emits toggled again; without the blocker this slot would re-enter itself
    // and flip the button without end. Pressing an unlit "Radio 1" leaves it unlit and sends (0,
    // true); pressing a lit one sends false, so unlike an antenna a radio can be asked to go off.
    if (m_device && m_device->laysOutPanel()) {
        const QSignalBlocker blocker(button);
        button->setChecked(!asked);
    }
    emit onRadioButtonChange(index, asked);
}

void CVorlaneRemoteControlWidget::onAntennaTXButtonPressed(bool b)
{
    Q_UNUSED(b);
    CLedButton *button = dynamic_cast<CLedButton *>(sender());
    if (button)
        processTxButton(button);
}

void CVorlaneRemoteControlWidget::logStatus(const CDeviceStatus &status) const
{
    // showStatus() has the same limit of 8, so a ninth button would be neither logged nor updated.
    for (int i = 0; i < m_antennaButtons.size() && i < 8; ++i)
        qDebug("ANTENA [%d] = > %d", i, status.antennaSelected[i] ? 1 : 0);
}

void CVorlaneRemoteControlWidget::showStatus(const CDeviceStatus &status, bool log)
{
    if (log)
        logStatus(status);
    for (int i = 0; i < m_antennaButtons.size() && i < 8; ++i) {
        CAntennaButton *button = m_antennaButtons.at(i);
        button->setUnknown(false);
        button->setChecked(status.antennaSelected[i]);
        // A model may have fewer TX buttons than antennas, or none.
        if (i < m_txButtons.size())
            m_txButtons.at(i)->setChecked(status.txAntenna[i]);
        // While transmitting, the transmit antennas replace the selected ones. With antennas 0 and
        // 2 selected and only 2 transmitting, button 0 goes dark and button 2 is lit in the
        // transmit look.
        if (status.transmitting) {
            button->setTransmitLook(true);
            button->setChecked(status.txAntenna[i]);
        } else {
            button->setTransmitLook(false);
        }
    }
    for (int i = 0; i < m_radioButtons.size() && i < 8; ++i) {
        const QSignalBlocker blocker(m_radioButtons.at(i));
        m_radioButtons.at(i)->setUnknown(false);
        m_radioButtons.at(i)->setChecked(status.radioSelected[i]);
    }
    // The LEDs exist only on a model that has them.
    if (m_sendLed && !isSendLedFlashing())
        m_sendLed->setChecked(status.send);
    if (m_splitLed) {
        m_splitLed->setUnknown(false);
        m_splitLed->setChecked(status.split);
    }
}

void CVorlaneRemoteControlWidget::showUnknown()
{
    // An empty list matches no button, so those still marked as asked lose the mark.
    showAsked({});
    for (CAntennaButton *button : qAsConst(m_antennaButtons)) {
        button->setTransmitLook(false);
        button->setChecked(false);
        button->setUnknown(true);
    }
    for (CAntennaButton *radio : qAsConst(m_radioButtons)) {
        const QSignalBlocker blocker(radio);
        radio->setChecked(false);
        radio->setUnknown(true);
    }
    for (CLedButton *led : qAsConst(m_txButtons))
        led->setChecked(false);
    for (CLedButton *led : {m_powerLed, m_sendLed, m_splitLed}) {
        if (led)
            led->setChecked(false);
    }
    // Of the LEDs only SPLIT has an unknown look here; the others just go dark.
    if (m_splitLed)
        m_splitLed->setUnknown(true);
}

void CVorlaneRemoteControlWidget::clearUnknown()
{
    // The joined list is a temporary that lives until the loop ends; it holds pointers, so the
    // real buttons change.
    for (CAntennaButton *button : m_antennaButtons + m_radioButtons)
        button->setUnknown(false);
    if (m_splitLed)
        m_splitLed->setUnknown(false);
}

void CVorlaneRemoteControlWidget::showPower(bool on)
{
    // showStatus() does not touch POWER; it is lit only from here.
    if (m_powerLed)
        m_powerLed->setChecked(on);
}

// The list is the full set of open requests, not a change to it. If antenna 0 was marked and the
// list now names only antenna 1, both buttons change and both are painted.
void CVorlaneRemoteControlWidget::showAsked(const QList<CPressGuard::Ask> &asks, bool paintNow)
{
    // A negative index matches a request of that kind whatever its index, which is how SPLIT, a
    // single LED, is looked up.
    const auto asked = [&asks](CPressGuard::Press press, int index) {
        for (const CPressGuard::Ask &ask : asks) {
            if (ask.press == press && (index < 0 || ask.index == index))
                return true;
        }
        return false;
    };
    // Only the buttons that changed are painted (a whole panel under its style sheets costs a
    // millisecond or more).
    QRegion changed;
    const auto mark = [this, &changed](auto *button, bool on) {
        if (button->isAsked() == on)
            return;
        button->setAsked(on);
        // The box is mapped to panel coordinates, which repaint() and update() expect. A hidden
        // button takes the new state but adds no area.
        if (button->isVisible())
            changed += QRect(button->mapTo(this, QPoint()), button->size());
    };
    for (int i = 0; i < m_antennaButtons.size(); ++i)
        mark(m_antennaButtons.at(i), asked(CPressGuard::Press::Antenna, i));
    for (int i = 0; i < m_radioButtons.size(); ++i)
        mark(m_radioButtons.at(i), asked(CPressGuard::Press::Radio, i));
    if (m_splitLed)
        mark(m_splitLed, asked(CPressGuard::Press::Split, -1));
    if (changed.isEmpty() || !isVisible())
        return;
    if (paintNow)
        repaint(changed);
    else
        update(changed);
}

void CVorlaneRemoteControlWidget::flashSendLed(int ms)
{
    if (!m_sendLed)
        return;
    // Integer division: 1000 ms gives 8 ticks. The direct call below brings the count to 7, which
    // is odd, so the LED lights at once; it then alternates until the count reaches 0, 875 ms
    // after the start. Another call during a flash starts the count afresh.
    m_sendFlashTicks = qMax(1, ms / SendFlashTickMs);
    m_sendFlashTimer.start();
    sendFlashTick();
}

void CVorlaneRemoteControlWidget::sendFlashTick()
{
    if (--m_sendFlashTicks <= 0) {
        m_sendFlashTicks = 0;
        m_sendFlashTimer.stop();
        // Reports that came during the flash were not drawn on this LED, so the last one is
        // fetched now. Without a valid status the LED goes dark.
        const CDeviceStatus status = m_device ? m_device->lastStatus() : CDeviceStatus();
        m_sendLed->setChecked(status.valid && status.send);
        return;
    }
    m_sendLed->setChecked(m_sendFlashTicks % 2 == 1);
}

void CVorlaneRemoteControlWidget::setRotationBusy(bool busy)
{
    if (m_digitalDisplay)
        m_digitalDisplay->setBusy(busy);
    if (m_dial)
        m_dial->setBusy(busy);
}

void CVorlaneRemoteControlWidget::showRotation(int value, bool force)
{
    if (m_digitalDisplay) {
        m_digitalDisplay->setRotation(value, force);
        // Painted before returning, even if the heading is unchanged.
        m_digitalDisplay->repaint();
    }
    if (m_dial) {
        m_dial->setRotation(value, force);
        m_dial->repaint();
    }
}

void CVorlaneRemoteControlWidget::resizeEvent(QResizeEvent *event)
{
    // Before a device is attached there is nobody to place the children.
    QWidget::resizeEvent(event);
    if (m_device && m_device->laysOutPanel())
        m_device->layoutPanel(width(), height());
}

// The shadows are translucent and darken what is already there, so they must follow the opaque
// background. Child widgets are drawn afterwards, and captions with a transparent background let
// this picture show through.
void CVorlaneRemoteControlWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    const int w = width();
    const int h = height();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QLinearGradient background(0, 0, 0, h - 1);
    background.setColorAt(0, QColor(25, 25, 25));
    background.setColorAt(1, QColor(40, 40, 40));
    painter.setPen(QPen(QColor(70, 70, 70), 1));
    painter.setBrush(background);
    painter.drawRect(0, 0, w, h);

    painter.setPen(Qt::NoPen);
    // The fade runs from x = 0 but the fill starts at 2, so the first filled column is already 4
    // percent along, with an alpha of about 77 instead of 80.
    QLinearGradient left(0, 0, 50, 0);
    setShadowStops(left);
    painter.fillRect(QRect(2, 2, 50, h), left);

    // Past its 50 px the shadow is transparent: blending it over the rest of the panel changes no
    // pixel and costs as much as the panel's own fill.
    QLinearGradient top(0, 0, 0, 50);
    setShadowStops(top);
    painter.fillRect(QRect(2, 2, w, qMin(h, 52)), top);
}
