/*
 * Polls a switch that reports its state in one byte and shows it on the panel. getStatus() sends
 * K0, reads until a full or busy answer arrives or the tries run out, and decodes the byte.
 * monitore() calls it once per pass and hands the result to the LEDs, the antennas and the presses
 * still waiting to be settled. The link can close during a query, so both compare its generation
 * afterwards.
 */
#include "device/models/cdevicesw405pcontrol.h"

#include <QDeadlineTimer>

#include "antenna/cvorlaneantenna.h"
#include "app/logtext.h"
#include "device/protocol/cboxlink.h"
#include "device/protocol/creplycodec.h"
#include "widgets/cantennabutton.h"
#include "widgets/cledbutton.h"
#include "widgets/cvorlaneremotecontrolwidget.h"

namespace {
const char *const Hashes = "############################################";

// The reply's status, with its bits or what was wrong with it logged.
CDeviceStatus decodeReply(const QByteArray &latest)
{
    CDeviceStatus status;
    const CReplyCodec::StatusReply reply = CReplyCodec::parseSingleByteStatusReply(latest);
    switch (reply.kind) {
    case CReplyCodec::StatusReplyKind::Good: {
        status.valid = true;
        const quint8 byte = reply.byte1;
        CReplyCodec::decodeSingleByteStatus(status, byte);
        // Bits are logged from the lowest up: 0x84 prints [0][0][1][0][0][0] [0][1], the third
        // antenna lit and send on.
        qDebug("[%d][%d][%d][%d][%d][%d] [%d][%d]", byte & 1, (byte >> 1) & 1, (byte >> 2) & 1, (byte >> 3) & 1,
               (byte >> 4) & 1, (byte >> 5) & 1, (byte >> 6) & 1, (byte >> 7) & 1);
        break;
    }
    case CReplyCodec::StatusReplyKind::ContentError:
        qDebug("................. CDeviceSW405PControl::getStatus() - content error [%s]",
               qUtf8Printable(logEscaped(reply.text)));
        break;
    case CReplyCodec::StatusReplyKind::Short:
        qDebug("................. CDeviceSW405PControl::getStatus() - error [%s]",
               qUtf8Printable(logEscaped(reply.text)));
        break;
    case CReplyCodec::StatusReplyKind::Empty:
        qDebug("................. CDeviceSW405PControl::getStatus() empty");
        break;
    }
    // Only a Good reply sets valid; the other kinds return the record as it was built, with
    // nothing decoded.
    return status;
}
} // namespace

CDeviceSW405PControl::CDeviceSW405PControl(const CSettingsRecord &config, const CDeviceModelAnswers &answers)
    : CDeviceSW408KControl(config, answers)
{}

CDeviceSW405PControl::~CDeviceSW405PControl() = default;

// A busy box is asked again after a pause, but only while the budget lasts: a box that keeps
// answering "?>" costs little more than a silent one. The pause runs the event loop, so the window
// stays responsive while the box is busy.
CDeviceStatus CDeviceSW405PControl::getStatus()
{
    CDeviceStatus status;
    if (!isOpen()) {
        qDebug("................. CDeviceSW405PControl::getStatus() - Porta serial nao esta aberta");
        return status;
    }
    const BusyScope scope(this);
    const quint64 generation = linkGeneration();
    qDebug("%s", Hashes);
    qDebug("Comando [K0] receber status");
    const CBoxModels::StatusQuery &timing = protocol().statusQuery;
    // The budget starts before the first send, so the write wait counts against it.
    const QDeadlineTimer budget(CBoxLink::SingleByteQueryBudgetMs);
    const QByteArray query = CReplyCodec::switchCommand("K0");
    sendCommand(scope, query, timing.writeWaitMs);

    QByteArray latest;
    bool busy = false;
    // The tries are counted over the whole query, across a busy box's rounds.
    int triesLeft = timing.tries;
    while (triesLeft > 0) {
        int seen = 0;
        busy = false;
        latest.clear();
        collectModelReply(
            QStringLiteral("K0"), triesLeft, true,
            [&](const QByteArray &accumulation) {
                --triesLeft;
                // Only the latest line counts.
                latest = accumulation.mid(seen);
                // With 2 bytes seen and 5 accumulated, mid(2) keeps the last 3. If seen did not
                // move forward, an old busy marker would be found again in the next reading.
                seen = accumulation.size();
                qDebug("Dados recebidos [%s]", qUtf8Printable(logEscaped(CReplyCodec::replyTextWithoutLineFeeds(latest))));
                busy = CReplyCodec::hasErrorMarker(latest);
                return busy || latest.size() >= CReplyCodec::SingleByteStatusReplyLength;
            },
            timing.tryMs,
            [&]() {
                --triesLeft;
                qDebug("Dados recebidos: nada");
            });
        // What was read before the link closed is dropped, not decoded.
        if (closedUnder(generation))
            return scope.end(status);
        // Only a busy box is asked again. Leaving with busy still set leads to the error return
        // below instead of decoding.
        if (!busy || triesLeft == 0 || budget.hasExpired() || !isOpen())
            break;
        // The pause is capped by the budget: with 40 ms left, a longer pause is cut to 40. Events
        // served meanwhile may close the port, hence the second check before sending.
        serveEvents(int(qMin<qint64>(CBoxLink::SingleByteBusyPauseMs, budget.remainingTime())));
        if (budget.hasExpired() || !isOpen())
            break;
        sendCommand(scope, query, timing.writeWaitMs);
    }

    if (busy) {
        qDebug("Comando [K0] receber status veio erro [%s]",
               qUtf8Printable(logEscaped(CReplyCodec::replyText(latest))));
        return scope.end(status);
    }
    return scope.end(decodeReply(latest));
}

// Replaces the inherited pass instead of extending it, so the blinking of an armed split does not
// run here and the LED stays steadily lit.
void CDeviceSW405PControl::monitore()
{
    const quint64 generation = linkGeneration();
    const CDeviceStatus status = getStatus();
    // A link closed during the query is not held against the box: the pass ends without being
    // counted as failed and without touching the LEDs.
    if (!status.valid && closedUnder(generation))
        return;
    CVorlaneRemoteControlWidget *panel = remoteControlWidget();
    CLedButton *power = panel ? panel->powerLed() : nullptr;
    if (!status.valid) {
        qDebug("CDeviceSW405PControl::monitore() ................. monitoring has fail");
        noteFailedPass();
        if (power)
            power->setChecked(false);
        return;
    }
    noteValidStatus();
    if (power)
        power->setChecked(true);

    // The antennas get the record as decoded, with the antenna bits in spare; only the copy made
    // further down carries them in antennaSelected.
    for (CVorlaneAntenna *antenna : antennas())
        antenna->setStatus(status);
    if (panel) {
        const QList<CAntennaButton *> buttons = panel->antennaButtons();
        QByteArray lit;
        for (int i = 0; i < buttons.size() && i < 6; ++i) {
            buttons.at(i)->setChecked(status.spare[i]);
            lit += status.spare[i] ? '1' : '0';
        }
        if (CLedButton *send = panel->sendLed())
            send->setChecked(status.send);
        // The single byte has no split flag: the LED shows whether a split waits for its antenna.
        if (CLedButton *split = panel->splitLed())
            split->setChecked(isSplitArmed());
        qDebug("CDeviceSW405PControl::monitore() - antenas [%s] send [%d]", lit.constData(), status.send ? 1 : 0);
    }
    // The antennas as the panel shows them; the byte tells nothing of a split.
    CDeviceStatus shown = status;
    for (int i = 0; i < 6; ++i)
        shown.antennaSelected[i] = status.spare[i];
    settleAsks(shown, false);
    for (CVorlaneAntenna *antenna : antennas())
        antenna->refreshPanel();
}

void CDeviceSW405PControl::buildPanel(CVorlaneRemoteControlWidget *panel)
{
    CDeviceSW408KControl::buildPanel(panel);
    // Set after the inherited panel is built, which asks for a minimum width of 300 and would
    // otherwise override the 647.
    panel->setMinimumSize(647, 112);
    // A disabled button takes no clicks, so this LED only reports what monitore() found.
    if (CLedButton *power = panel->powerLed())
        power->setEnabled(false);
}
