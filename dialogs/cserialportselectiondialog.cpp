#include "dialogs/cserialportselectiondialog.h"

#include "ui_cserialportselectiondialog.h"

#include <QSerialPortInfo>

CSerialPortSelectionDialog::CSerialPortSelectionDialog(QWidget *parent)
    : QDialog(parent), m_ui(new Ui::CSerialPortSelectionDialog)
{
    m_ui->setupUi(this);
    // No item is made current: the list decides what Ok picks.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        m_ui->listWidget->addItem(port.portName());
}

CSerialPortSelectionDialog::~CSerialPortSelectionDialog()
{
    delete m_ui;
}

QString CSerialPortSelectionDialog::selectedPort() const
{
    const QListWidgetItem *item = m_ui->listWidget->currentItem();
    return item ? item->text() : QString();
}

void CSerialPortSelectionDialog::on_okButton_clicked()
{
    accept();
}
