#include "dialogs/csettingsdialog.h"

#include "ui_csettingsdialog.h"

#include "config/csettingsrecord.h"
#include "device/cvorlaneremotecontrol.h"
#include "dialogs/cserialportselectiondialog.h"


CSettingsDIalog *g_settingsDialog = nullptr;

CSettingsDIalog::CSettingsDIalog(QWidget *parent) : QDialog(parent), m_ui(new Ui::CSettingsDIalog)
{
    m_ui->setupUi(this);
    connect(this, &QDialog::accepted, this, &CSettingsDIalog::onAccepted);
}

CSettingsDIalog::~CSettingsDIalog()
{
    delete m_ui;
}

void CSettingsDIalog::loadSettings()
{
    const CSettingsRecord config;
    m_ui->serialPortLineEdit->setText(config.comPortName);

    // Radio buttons in one frame are auto-exclusive, which refuses to uncheck the last one.
    const QList<QRadioButton *> radios{m_ui->extendedUIRadioButton, m_ui->miniUiRadioButton,
                                       m_ui->superMiniUIRadioButton};
    for (QRadioButton *radio : radios) {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }

    m_ui->relayIdLabel->setText(QString::number(config.relayBoxId));
    m_ui->stackNameLineEdit->setText(config.relayBoxName);
    if (!config.label.isEmpty())
        m_ui->labelLineEdit->setText(config.label);
    else
        m_ui->labelLineEdit->setText(g_remoteControl ? g_remoteControl->modelName() : QString());

    if (config.interfaceMode == QLatin1String("extended"))
        m_ui->extendedUIRadioButton->setChecked(true);
    else if (config.interfaceMode == QLatin1String("mini"))
        m_ui->miniUiRadioButton->setChecked(true);
    else if (config.interfaceMode == QLatin1String("supermini"))
        m_ui->superMiniUIRadioButton->setChecked(true);
}

QString CSettingsDIalog::selectedInterfaceMode() const
{
    if (m_ui->extendedUIRadioButton->isChecked())
        return QStringLiteral("extended");
    if (m_ui->miniUiRadioButton->isChecked())
        return QStringLiteral("mini");
    if (m_ui->superMiniUIRadioButton->isChecked())
        return QStringLiteral("supermini");
    return QString();
}

void CSettingsDIalog::save()
{
    qDebug("CSettingsDIalog::save() - IN");
    CSettingsRecord config;
    config.comPortName = m_ui->serialPortLineEdit->text();
    config.interfaceMode = selectedInterfaceMode();
    config.relayBoxName = m_ui->stackNameLineEdit->text();
    config.label = m_ui->labelLineEdit->text();
    config.save();
    // A new port name needs no restart: the main window moves the link to it once the dialog
    // closes, so there is nothing to warn about.
    qDebug("CSettingsDIalog::save() - OUT");
}

void CSettingsDIalog::onAccepted()
{
    save();
}

void CSettingsDIalog::on_serialPortButton_clicked()
{
    CSerialPortSelectionDialog chooser(this);
    if (chooser.exec() == QDialog::Accepted)
        m_ui->serialPortLineEdit->setText(chooser.selectedPort());
}
