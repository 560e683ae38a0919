#include "bandfollow/cbandfollowdialog.h"

#include "ui_cbandfollowdialog.h"

#include "config/csettingsrecord.h"
#include "bandfollow/cbandplan.h"
#include "bandfollow/crigctldclient.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>

namespace {

QString antennaCaption(const QStringList &names, int n)
{
    QString name = n - 1 < names.size() ? names.at(n - 1) : QString();
    // Two-line button captions read as one line here.
    name.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    name.replace(QLatin1Char('\n'), QLatin1String(" / "));
    name = name.trimmed();
    if (name.isEmpty())
        name = CBandFollowDialog::tr("Antenna %1").arg(n);
    return QStringLiteral("%1: %2").arg(n).arg(name);
}

QString megahertz(qint64 hz)
{
    return QStringLiteral("%1.%2").arg(hz / 1000000).arg(hz % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace

CBandFollowDialog::CBandFollowDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::CBandFollowDialog)
{
    m_ui->setupUi(this);
    // The main window's style sheet sizes button texts and check boxes in pixels, which stay
    // small at high resolutions; here they grow with the screen as the other texts do.
    const double scale = logicalDpiY() / 96.0;
    const int buttonPx = qMax(12, qRound(12 * scale));
    const int boxPx = qMax(9, qRound(9 * scale));
    setStyleSheet(QStringLiteral("QPushButton { font-size: %1px; } QCheckBox::indicator { width: %2px; height: %2px; }")
                      .arg(buttonPx)
                      .arg(boxPx));
    // The button box's buttons keep the window's size unless it is set on each of them.
    for (QAbstractButton *button : m_ui->buttonBox->buttons())
        button->setStyleSheet(QStringLiteral("font-size: %1px;").arg(buttonPx));

    m_rigs[0] = {m_ui->rig1LineEdit, m_ui->rig1TestButton, m_ui->rig1ResultLabel, nullptr};
    m_rigs[1] = {m_ui->rig2LineEdit, m_ui->rig2TestButton, m_ui->rig2ResultLabel, nullptr};
    m_rigs[2] = {m_ui->rig3LineEdit, m_ui->rig3TestButton, m_ui->rig3ResultLabel, nullptr};
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
        // Room for an IPv6 address with its port.
        m_rigs[r].address->setMinimumWidth(
            m_rigs[r].address->fontMetrics().horizontalAdvance(QStringLiteral("[fd00::1234:5678]:45320")));
        connect(m_rigs[r].test, &QPushButton::clicked, this, [this, r]() { startTest(r); });
        // A result belongs to the address it was read from.
        connect(m_rigs[r].address, &QLineEdit::textEdited, this, [this, r]() {
            stopTest(r);
            m_rigs[r].result->clear();
        });
    }

    buildTable();
    setSettings(CBandFollowSettings(), QStringList());
}

CBandFollowDialog::~CBandFollowDialog()
{
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r)
        stopTest(r);
    delete m_ui;
}

void CBandFollowDialog::buildTable()
{
    const QVector<CBandPlan::Band> &bands = CBandPlan::bands();
    QTableWidget *table = m_ui->bandTable;
    table->setRowCount(bands.size());
    table->setColumnCount(CBandFollowSettings::RadioCount);

    QStringList radios;
    for (int r = 1; r <= CBandFollowSettings::RadioCount; ++r)
        radios << tr("Radio %1").arg(r);
    table->setHorizontalHeaderLabels(radios);

    for (int row = 0; row < bands.size(); ++row) {
        const CBandPlan::Band &band = bands.at(row);
        auto *header = new QTableWidgetItem(band.name);
        header->setToolTip(tr("%1 to %2 MHz").arg(megahertz(band.lowHz), megahertz(band.highHz)));
        table->setVerticalHeaderItem(row, header);
        for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
            auto *choice = new QComboBox(table);
            choice->setObjectName(QStringLiteral("radio%1_%2").arg(r + 1).arg(band.name));
            choice->setToolTip(tr("Antenna for radio %1 on %2").arg(r + 1).arg(band.name));
            table->setCellWidget(row, r, choice);
            m_choices.append(choice);
        }
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

QComboBox *CBandFollowDialog::antennaChoice(int bandRow, int radio) const
{
    const int i = bandRow * CBandFollowSettings::RadioCount + radio;
    if (bandRow < 0 || radio < 0 || radio >= CBandFollowSettings::RadioCount || i >= m_choices.size())
        return nullptr;
    return m_choices.at(i);
}

void CBandFollowDialog::setSettings(const CBandFollowSettings &settings, const QStringList &antennaNames)
{
    m_settings = settings;
    m_ui->enabledCheckBox->setChecked(settings.enabled);
    m_ui->lockCheckBox->setChecked(settings.lockWhileTransmitting);
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
        stopTest(r);
        m_rigs[r].address->setText(settings.rigs[r]);
        m_rigs[r].result->clear();
    }

    QStringList items{QStringLiteral("—")};
    for (int n = 1; n <= CBandFollowSettings::AntennaCount; ++n)
        items << antennaCaption(antennaNames, n);
    const QVector<CBandPlan::Band> &bands = CBandPlan::bands();
    for (int row = 0; row < bands.size(); ++row) {
        for (int r = 0; r < CBandFollowSettings::RadioCount; ++r) {
            QComboBox *choice = antennaChoice(row, r);
            choice->clear();
            choice->addItems(items);
            const int antenna = settings.antennaFor(r, bands.at(row).name);
            choice->setCurrentIndex(antenna >= 1 && antenna <= CBandFollowSettings::AntennaCount ? antenna : 0);
        }
    }

    fitTable();
}

void CBandFollowDialog::fitTable()
{
    // Sizes as the style will draw them, also before the first show.
    ensurePolished();
    QTableWidget *table = m_ui->bandTable;
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    m_tableFullHeight = height;
    // Every cell wide enough for the longest antenna name. The style's own size hint leaves too
    // little room at high resolutions (its arrow grows with the font, its estimate does not), so
    // the room is the text plus three line heights for the arrow and the frame.
    const QFontMetrics metrics = fontMetrics();
    int textWidth = 0;
    const QComboBox *sample = antennaChoice(0, 0);
    for (int i = 0; i < sample->count(); ++i)
        textWidth = qMax(textWidth, metrics.horizontalAdvance(sample->itemText(i)));
    const int cellWidth = textWidth + 3 * metrics.height();
    table->horizontalHeader()->setMinimumSectionSize(cellWidth);
    table->setMinimumWidth(table->verticalHeader()->sizeHint().width() + metrics.height() + 2 * table->frameWidth() +
                           table->verticalScrollBar()->sizeHint().width() +
                           CBandFollowSettings::RadioCount * cellWidth);
    if (const QScreen *screen = this->screen())
        fitToScreen(screen->availableGeometry());
}

void CBandFollowDialog::fitToScreen(const QRect &available)
{
    QTableWidget *table = m_ui->bandTable;
    // At least a few rows, so that the table reads as one that scrolls.
    int fewRows = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount() && row < 3; ++row)
        fewRows += table->rowHeight(row);
    table->setMinimumHeight(fewRows);
    layout()->invalidate();
    const int others = layout()->totalMinimumSize().height() - fewRows;
    // The window manager's title bar and frame lie outside the dialog.
    const int frame = 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    table->setMinimumHeight(qBound(fewRows, m_tableFullHeight, available.height() - frame - others));
    layout()->activate();
    // The table's own size hint would make the dialog open taller than the minimum that fits.
    const QSize room(available.width(), available.height() - frame);
    resize(sizeHint().boundedTo(room).expandedTo(minimumSizeHint()));
}

CBandFollowSettings CBandFollowDialog::settings() const
{
    CBandFollowSettings s = m_settings;
    s.enabled = m_ui->enabledCheckBox->isChecked();
    s.lockWhileTransmitting = m_ui->lockCheckBox->isChecked();
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r)
        s.rigs[r] = m_rigs[r].address->text().trimmed();
    const QVector<CBandPlan::Band> &bands = CBandPlan::bands();
    for (int row = 0; row < bands.size(); ++row) {
        for (int r = 0; r < CBandFollowSettings::RadioCount; ++r)
            s.setAntennaFor(r, bands.at(row).name, antennaChoice(row, r)->currentIndex());
    }
    return s;
}

void CBandFollowDialog::loadSettings()
{
    const CSettingsRecord record;
    QStringList names;
    for (int n = 0; n < CBandFollowSettings::AntennaCount && n < CSettingsRecord::SlotCount; ++n)
        names << record.names[n];
    setSettings(record.bandFollow, names);
}

void CBandFollowDialog::save()
{
    CSettingsRecord record;
    record.bandFollow = settings();
    record.save();
}

void CBandFollowDialog::showEnabled(bool enabled)
{
    m_settings.enabled = enabled;
    m_ui->enabledCheckBox->setChecked(enabled);
}

void CBandFollowDialog::accept()
{
    save();
    QDialog::accept();
}

void CBandFollowDialog::hideEvent(QHideEvent *event)
{
    for (int r = 0; r < CBandFollowSettings::RadioCount; ++r)
        stopTest(r);
    QDialog::hideEvent(event);
}

QString CBandFollowDialog::frequencyText(qint64 hz)
{
    const QString band = CBandPlan::bandOf(hz);
    return tr("%1 MHz, %2").arg(megahertz(hz), band.isEmpty() ? tr("no band") : band);
}

void CBandFollowDialog::startTest(int radio)
{
    RigRow &row = m_rigs[radio];
    stopTest(radio);
    const QString address = row.address->text().trimmed();
    if (address.isEmpty()) {
        row.result->setText(tr("No rig set"));
        return;
    }
    row.result->setText(tr("Asking %1…").arg(address));
    row.client = new CRigctldClient(this);
    connect(row.client, &CRigctldClient::stateChanged, this, [this, radio]() { onRigStateChanged(radio); });
    row.client->setAddress(address);
    row.client->start();
}

void CBandFollowDialog::stopTest(int radio)
{
    RigRow &row = m_rigs[radio];
    if (!row.client)
        return;
    CRigctldClient *client = row.client;
    row.client = nullptr;
    // Its stop may signal once more; that no longer concerns this row.
    disconnect(client, nullptr, this, nullptr);
    client->stop();
    client->deleteLater();
}

void CBandFollowDialog::onRigStateChanged(int radio)
{
    RigRow &row = m_rigs[radio];
    CRigctldClient *client = row.client;
    if (!client)
        return;
    // One reading is the answer: the test stops at the first frequency or the first error.
    if (client->isAnswering() && client->frequencyHz() > 0) {
        row.result->setText(frequencyText(client->frequencyHz()));
        stopTest(radio);
    } else if (!client->lastError().isEmpty()) {
        row.result->setText(tr("No answer: %1").arg(client->lastError()));
        stopTest(radio);
    }
}
