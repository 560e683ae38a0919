/*
 * Lists serial ports, each followed by the stable names that lead to the same device, and hands
 * back the text of the current row. The ports come from systemPorts() or from the caller. fill()
 * runs once, from the constructor: it stores the details under the delegate's roles, then has the
 * delegate measure the rows to set the dialog's width.
 */
#include "dialogs/cserialportselectiondialog.h"

#include "ui_cserialportselectiondialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStyle>

#include <utility>

#include "dialogs/cserialportitemdelegate.h"

CSerialPortSelectionDialog::CSerialPortSelectionDialog(QWidget *parent)
    : CSerialPortSelectionDialog(systemPorts(), systemStableNameDirectory(), parent)
{}

CSerialPortSelectionDialog::CSerialPortSelectionDialog(const QList<Port> &ports, const QString &stableNameDirectory,
                                                       QWidget *parent)
    : QDialog(parent), m_ui(new Ui::CSerialPortSelectionDialog), m_delegate(new CSerialPortItemDelegate(this))
{
    m_ui->setupUi(this);
    // A view does not own its delegate; the dialog does, as its parent.
    m_ui->listWidget->setItemDelegate(m_delegate);
    fill(ports, stableNameDirectory);
}

CSerialPortSelectionDialog::~CSerialPortSelectionDialog()
{
    delete m_ui;
}

namespace {
std::function<QList<CSerialPortSelectionDialog::Port>()> &testPorts()
{
    // Created on first use and shared by all dialogs of the process until it is set again.
    static std::function<QList<CSerialPortSelectionDialog::Port>()> ports;
    return ports;
}
} // namespace

void CSerialPortSelectionDialog::setSystemPortsForTesting(std::function<QList<Port>()> ports)
{
    testPorts() = std::move(ports);
}

QList<CSerialPortSelectionDialog::Port> CSerialPortSelectionDialog::systemPorts()
{
    if (testPorts())
        return testPorts()();
    QList<Port> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        // Where the last two fields stay empty, the delegate gives their columns no width and no
        // gap.
        Port port{info.portName(), info.systemLocation(), QString(), QString()};
#ifdef Q_OS_LINUX
        port.description = info.description();
        port.serialNumber = info.serialNumber();
#endif
        ports.append(port);
    }
    return ports;
}

QString CSerialPortSelectionDialog::systemStableNameDirectory()
{
#ifdef Q_OS_LINUX
    return QStringLiteral("/dev/serial/by-id");
#else
    return QString();
#endif
}

QStringList CSerialPortSelectionDialog::stableNames(const QString &systemLocation, const QString &directory)
{
    QStringList names;
    const QString device = QFileInfo(systemLocation).canonicalFilePath();
    // A dangling link also has an empty canonical path, so without this return a missing device
    // would match every such link.
    if (device.isEmpty() || directory.isEmpty())
        return names;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // udev's links are relative ("../../ttyUSB0"); a link whose adapter is gone leads nowhere.
        if (entry.isSymLink() && entry.canonicalFilePath() == device)
            names.append(entry.absoluteFilePath());
    }
    return names;
}

void CSerialPortSelectionDialog::fill(const QList<Port> &ports, const QString &stableNameDirectory)
{
    // No item is made current: the list decides what Ok picks.
    for (const Port &port : ports) {
        // Passing the list as parent appends the item, so a port's stable names come right below
        // it.
        auto *item = new QListWidgetItem(port.name, m_ui->listWidget);
        item->setData(CSerialPortItemDelegate::DescriptionRole, port.description);
        item->setData(CSerialPortItemDelegate::SerialNumberRole, port.serialNumber);
        const QStringList stable = stableNames(port.systemLocation, stableNameDirectory);
        for (const QString &name : stable) {
            // The text is the link's absolute path, and that is what selectedPort() returns for
            // this row.
            auto *alias = new QListWidgetItem(name, m_ui->listWidget);
            alias->setData(CSerialPortItemDelegate::DescriptionRole, tr("stable name of %1").arg(port.name));
            alias->setData(CSerialPortItemDelegate::SerialNumberRole, port.serialNumber);
        }
    }

    // Wide enough for the longest row, within the screen.
    m_delegate->fitColumns(m_ui->listWidget->model(), m_ui->listWidget->font());
    // The dialog is not shown yet; this lays it out now, so that the viewport width read next is
    // current.
    layout()->activate();
    // All the width that is not the rows', plus room for a vertical scroll bar. With a dialog of
    // 400, a viewport of 370 and a bar of 16 it is 46, so rows of 500 ask for 546.
    const int chrome = width() - m_ui->listWidget->viewport()->width() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int wanted = m_delegate->rowWidth() + chrome;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        wanted = qMin(wanted, screen->availableGeometry().width() - 40);
    // Only ever widens; short rows leave the form's own width.
    if (wanted > width())
        resize(wanted, height());
}

QString CSerialPortSelectionDialog::selectedPort() const
{
    const QListWidgetItem *item = m_ui->listWidget->currentItem();
    return item ? item->text() : QString();
}

// Connected by name in setupUi(). accept() only hides the dialog, so the caller can still read
// selectedPort() after exec() returns.
void CSerialPortSelectionDialog::on_okButton_clicked()
{
    accept();
}
