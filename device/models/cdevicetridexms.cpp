#include "device/models/cdevicetridexms.h"

#include <QLabel>
#include <QPixmap>

#include "antenna/cvorlaneantenna.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
// Left column: logo above, POWER and SEND below it.
constexpr int LeftColumn = 96;
constexpr int ButtonsTop = 46;
} // namespace

CDeviceTridexMS::CDeviceTridexMS(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : CVorlaneRemoteControl(config, answers)
{}

CDeviceTridexMS::~CDeviceTridexMS() = default;

void CDeviceTridexMS::settle()
{
    getStatus();
    // A gap of the box's own, outside any command.
    const CommandTurn turn(this, nullptr);
    waitAfterCommand(turn, protocol().gapMs.settle);
    turn.end();
    getStatus();
}

bool CDeviceTridexMS::toggleAntenna(int index)
{
    const CommandTurn turn(
        this, [this, index]() { toggleAntenna(index); }, antennaCommandKind());
    if (turn.deferred())
        return true;
    const bool sent = CVorlaneRemoteControl::toggleAntenna(index);
    if (sent)
        settleAfter(turn, protocol().gapMs.antenna);
    return turn.end(sent);
}

bool CDeviceTridexMS::toggleTxAntenna(int index)
{
    const CommandTurn turn(this, [this, index]() { toggleTxAntenna(index); });
    if (turn.deferred())
        return true;
    const bool sent = CVorlaneRemoteControl::toggleTxAntenna(index);
    if (sent)
        settleAfter(turn, protocol().gapMs.tx);
    return turn.end(sent);
}

void CDeviceTridexMS::settleAfter(const CommandTurn &turn, int gapMs)
{
    // The pause is the command's own: a press meanwhile waits for it, so nothing follows a switch
    // sooner. The two reads wait for a query that may be running when the operator presses: read
    // inside its wait, the status would be that query's reply.
    waitAfterCommand(turn, gapMs);
    whenIdle([this]() { settle(); });
}

void CDeviceTridexMS::buildPanel(CVorlaneRemoteControlWidget *panel)
{
    panel->setMinimumHeight(112);
}

void CDeviceTridexMS::layoutPanel(int width, int height)
{
    CVorlaneRemoteControlWidget *panel = remoteControlWidget();
    if (!panel)
        return;

    if (QLabel *logo = panel->logoLabel()) {
        const QPixmap pixmap = logo->pixmap(Qt::ReturnByValue);
        logo->setGeometry(10, 4, pixmap.width(), pixmap.height());
    }
    if (CLedButton *power = panel->powerLed())
        power->setGeometry(20, ButtonsTop + 4, 45, 15);
    if (CLedButton *send = panel->sendLed())
        send->setGeometry(20, height - 28, 45, 15);

    // Four equal cells right of the left column; each TX LED sits in its button's top corner.
    const QList<CAntennaButton *> buttons = panel->antennaButtons();
    const QList<CLedButton *> txLeds = panel->txButtons();
    const int count = antennaCount();
    const int cell = (width - LeftColumn - 10) / count;
    const int buttonHeight = height - ButtonsTop - 10;
    for (int i = 0; i < count && i < buttons.size(); ++i) {
        CAntennaButton *button = buttons.at(i);
        const int x = LeftColumn + i * cell;
        button->setGeometry(x + 3, ButtonsTop, cell - 6, buttonHeight);
        if (i < antennas().size())
            button->setText(antennas().at(i)->name().replace(QLatin1Char('/'), QLatin1Char('\n')));
        if (i < txLeds.size())
            txLeds.at(i)->setGeometry(x + cell - 33, ButtonsTop - 8, 26, 16);
    }

    if (QLabel *first = panel->modelLabel1()) {
        first->setText(relayBoxModel());
        first->setGeometry(width - 110, 4, 100, 20);
    }
    if (QLabel *second = panel->modelLabel2()) {
        second->setText(QStringLiteral("Remote Control"));
        second->setGeometry(width - 110, 23, 100, 14);
    }
    if (QLabel *title = panel->titleLabel()) {
        title->setGeometry(LeftColumn, 6, width - LeftColumn - 120, 30);
        title->setText(titleText());
        title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
}
