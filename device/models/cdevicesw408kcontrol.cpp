#include "device/models/cdevicesw408kcontrol.h"

#include <QLabel>
#include <QPixmap>

#include "antenna/cvorlaneantenna.h"
#include "config/csettingsrecord.h"
#include "device/protocol/cboxlink.h"
#include "device/protocol/creplycodec.h"
#include "widgets/cantennabutton.h"
#include "widgets/cfittedlabel.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
const char *const Hashes = "############################################";
const char *const CaptionStyle = "background-color: transparent; font-size: 11px";
const int MinimumPanelWidth = 300;

// The logo, the model labels and the title, which sit above the buttons.
void layoutLabels(CVorlaneRemoteControlWidget *panel, int width, const QString &relayBoxModel, const QString &titleText)
{
    if (QLabel *logo = panel->logoLabel()) {
        const QPixmap pixmap = logo->pixmap(Qt::ReturnByValue);
        logo->setGeometry(10, 4, pixmap.width(), pixmap.height());
    }
    if (QLabel *first = panel->modelLabel1()) {
        first->setText(relayBoxModel);
        first->setGeometry(width - 100, 5, 100, 20);
        if (QLabel *second = panel->modelLabel2()) {
            second->setText(QStringLiteral("Remote Control"));
            second->setGeometry(width - 100, first->geometry().bottom() + 1, 100, 14);
        }
    } else if (QLabel *second = panel->modelLabel2()) {
        second->setText(QStringLiteral("Remote Control"));
        second->setGeometry(width - 100, 24, 100, 14);
    }
    if (QLabel *title = panel->titleLabel()) {
        // Centred on the panel, clear of the logo and the model labels; elided when the room is short.
        int margin = 10;
        if (QLabel *logo = panel->logoLabel())
            margin = qMax(margin, logo->geometry().right() + 7);
        if (panel->modelLabel1() || panel->modelLabel2())
            margin = qMax(margin, 100 + 6);
        title->setGeometry(margin, 10, qMax(0, width - 2 * margin), 30);
        title->ensurePolished();
        title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideRight, title->width()));
        title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
}
} // namespace

CDeviceSW408KControl::CDeviceSW408KControl(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : CVorlaneRemoteControl(config, answers)
{
    for (int i = 0; i < radioCount() && i < CSettingsRecord::SlotCount; ++i)
        m_radioNames.append(config.radioNames[i]);
}

CDeviceSW408KControl::~CDeviceSW408KControl() = default;

bool CDeviceSW408KControl::isSplitArmed() const
{
    return m_splitArmed;
}
QList<QLabel *> CDeviceSW408KControl::antennaLabels() const
{
    return m_antennaLabels;
}
QList<QLabel *> CDeviceSW408KControl::radioLabels() const
{
    return m_radioLabels;
}

bool CDeviceSW408KControl::toggleAntenna(int index)
{
    const CommandTurn turn(
        this, [this, index]() { toggleAntenna(index); }, antennaCommandKind());
    if (turn.deferred())
        return true;
    if (!CVorlaneRemoteControl::toggleAntenna(index))
        return turn.end(false);
    // The box needs a moment after a relay switch before the next command.
    waitAfterCommand(turn, protocol().gapMs.antenna);
    return turn.end(true);
}

bool CDeviceSW408KControl::toggleTxAntenna(int)
{
    return true;
}

bool CDeviceSW408KControl::toggleSplit(int index)
{
    const QByteArray key = splitKey(index);
    if (key.isEmpty())
        return true; // an antenna without a split key
    if (!hasPort())
        return false;
    const CommandTurn turn(this, [this, index]() { toggleSplit(index); });
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando Toggle Split");
    sendCommand(turn, CReplyCodec::switchCommand(key), CBoxLink::CommandWriteWaitMs);
    waitAfterCommand(turn, protocol().gapMs.split);
    qDebug("%s", Hashes);
    return turn.end(true);
}

bool CDeviceSW408KControl::toggleRadio(int index)
{
    if (!hasPort() || radioKey(index).isEmpty())
        return false;
    const CommandTurn turn(
        this, [this, index]() { toggleRadio(index); }, CLinkScheduler::Kind::RadioSelection);
    if (turn.deferred())
        return true;
    qDebug("%s", Hashes);
    qDebug("Comando [K] Toggle Radio");
    if (!sendCommand(turn, CReplyCodec::switchCommand(radioKey(index)), CBoxLink::CommandWriteWaitMs)) {
        qDebug("%s", Hashes);
        return turn.end(false);
    }
    waitAfterCommand(turn, protocol().gapMs.radio);
    qDebug("Comando enviado!");
    qDebug("%s", Hashes);
    return turn.end(true);
}

bool CDeviceSW408KControl::toggleRotor()
{
    // No rotors to toggle: the generic rotor key is a radio key here.
    return true;
}

void CDeviceSW408KControl::decodeStatus(CDeviceStatus &status, quint8 byte1, quint8 byte2)
{
    CReplyCodec::decodeSwitchStatus(status, byte1, byte2);
}

void CDeviceSW408KControl::monitore()
{
    CVorlaneRemoteControl::monitore();
    if (!m_splitArmed)
        return;
    // Armed split: the LED is lit for five passes and dark for five.
    const int next = m_blinkCounter + 1;
    bool lit;
    if (next > 9) {
        m_blinkCounter = 0;
        lit = true;
    } else {
        m_blinkCounter = next;
        lit = next <= 4;
    }
    CVorlaneRemoteControlWidget *panel = remoteControlWidget();
    if (panel && panel->splitLed())
        panel->splitLed()->setChecked(lit);
}

void CDeviceSW408KControl::activateSplit()
{
    m_splitArmed = !m_splitArmed;
    qDebug("CDeviceSW408KControl::activateSplit()");
}

void CDeviceSW408KControl::onSplitLedClick(bool)
{
    activateSplit();
}

void CDeviceSW408KControl::onAtennaButtonClicked(int index, bool)
{
    // A refused press leaves the split armed, and so does one that waits for the box's first reply:
    // the controller's own slot says why, or makes the press again later.
    if (!m_splitArmed || !pressRefusal().isEmpty() || pressesWait())
        return;
    // Disarmed first: a press during the split's wait is an ordinary one.
    m_splitArmed = false;
    m_blinkCounter = 0;
    // Shown on the split indication, never as the main antenna.
    noteAsked(CPressGuard::Press::Split, index);
    toggleSplit(index);
    // The controller's own slot runs next, sees the button disabled and ignores this press.
    CVorlaneRemoteControlWidget *panel = remoteControlWidget();
    if (panel && index >= 0 && index < panel->antennaButtons().size())
        panel->antennaButtons().at(index)->setEnabled(false);
}

void CDeviceSW408KControl::buildPanel(CVorlaneRemoteControlWidget *panel)
{
    if (CLedButton *split = panel->splitLed())
        connect(split, &QAbstractButton::clicked, this, &CDeviceSW408KControl::onSplitLedClick);
    connect(panel, &CVorlaneRemoteControlWidget::onAtennaButtonChange, this,
            &CDeviceSW408KControl::onAtennaButtonClicked);
    panel->setMinimumHeight(112);
    // The narrowest panel whose texts never overlap: the logo, a short title and the model labels
    // side by side, and button cells wide enough for an elided caption.
    panel->setMinimumWidth(MinimumPanelWidth);

    const QList<CAntennaButton *> radios = panel->radioButtons();
    for (int i = 0; i < radios.size(); ++i)
        radios.at(i)->setText(m_radioNames.value(i));

    // One caption over each button the panel made.
    for (int i = 0; i < panel->antennaButtons().size(); ++i) {
        auto *caption = new CFittedLabel(QStringLiteral("Ant. %1").arg(i + 1), panel);
        caption->setStyleSheet(QLatin1String(CaptionStyle));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_antennaLabels.append(caption);
    }
    for (int j = 0; j < radios.size(); ++j) {
        auto *caption = new CFittedLabel(QStringLiteral("Radio %1").arg(j + 1), panel);
        caption->setStyleSheet(QLatin1String(CaptionStyle));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_radioLabels.append(caption);
    }
}

void CDeviceSW408KControl::layoutPanel(int width, int height)
{
    CVorlaneRemoteControlWidget *panel = remoteControlWidget();
    if (!panel)
        return;
    const int antennaTotal = antennaCount();
    const int radioTotal = radioCount();

    int left = 0;
    int top = 0;
    int cell = width / (antennaTotal + radioTotal + 1);
    if (panel->sendLed() || panel->splitLed()) {
        // The LED column widens with the panel, as the button cells do.
        left = qMax(80, width / 9);
        top = static_cast<int>(panel->height() / 151.0 * 10 + 40);
        cell = (width - left) / (antennaTotal + radioTotal + 1);
    }
    const int buttonHeight = height - 12 - top;
    const int ledWidth = left - 35;
    const int ledHeight = qBound(15, (buttonHeight - 10) / 4, 32);

    const QList<CAntennaButton *> buttons = panel->antennaButtons();
    const QList<CLedButton *> txLeds = panel->txButtons();
    for (int i = 0; i < antennaTotal && i < buttons.size(); ++i) {
        CAntennaButton *button = buttons.at(i);
        button->setGeometry(left + i * cell, top + 10, cell, buttonHeight - 10);
        if (i < m_antennaLabels.size())
            m_antennaLabels.at(i)->setGeometry(button->x(), button->y() - 16, cell, 18);
        if (i < antennas().size())
            button->setText(antennas().at(i)->name().replace(QLatin1Char('/'), QLatin1Char('\n')));
        if (i < txLeds.size())
            txLeds.at(i)->setGeometry(left + (i + 1) * cell - 28, top + 3, 24, 20);
    }

    const QList<CAntennaButton *> radios = panel->radioButtons();
    for (int j = 0; j < radioTotal && j < radios.size(); ++j) {
        CAntennaButton *radio = radios.at(j);
        radio->setGeometry(left + (antennaTotal + 1 + j) * cell, top + 10, cell, buttonHeight - 10);
        if (j < m_radioLabels.size())
            m_radioLabels.at(j)->setGeometry(radio->x(), radio->y() - 16, cell, 18);
    }

    if (panel->powerLed())
        panel->powerLed()->setGeometry(20, top + 5, ledWidth, ledHeight);
    if (panel->sendLed())
        panel->sendLed()->setGeometry(20, top + buttonHeight / 2 + 1 - ledHeight / 2, ledWidth, ledHeight);
    if (panel->splitLed())
        panel->splitLed()->setGeometry(20, height - 15 - ledHeight, ledWidth, ledHeight);

    layoutLabels(panel, width, relayBoxModel(), titleText());
}
