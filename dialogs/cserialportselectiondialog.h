#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Ui {
class CSerialPortSelectionDialog;
}
class CSerialPortItemDelegate;

// Lists the serial ports present when it opens and lets the operator pick one by name. Beside each
// name it shows what the system says about the port and, for a USB adapter, offers the stable
// by-id name that survives plugging the adapter in again (the ttyUSB number may change).
class CSerialPortSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    struct Port
    {
        QString name;
        QString systemLocation;
        QString description;
        QString serialNumber;
    };

    // The ports QSerialPortInfo reports and the system's by-id names.
    explicit CSerialPortSelectionDialog(QWidget *parent = nullptr);
    CSerialPortSelectionDialog(const QList<Port> &ports, const QString &stableNameDirectory, QWidget *parent = nullptr);
    ~CSerialPortSelectionDialog() override;

    Ui::CSerialPortSelectionDialog *ui() const { return m_ui; }

    // The current list item's text; empty when there is none.
    QString selectedPort() const;

    // The ports in the system's order; the description and serial number only where the
    // system reports them in a useful form (Linux).
    static QList<Port> systemPorts();
    // A test's own list of system ports (a pseudo-terminal it made) in place of the system's; an
    // empty function gives the system's back.
    static void setSystemPortsForTesting(std::function<QList<Port>()> ports);
    static QString systemStableNameDirectory();
    // The links in directory that lead to the device at systemLocation, sorted by name.
    static QStringList stableNames(const QString &systemLocation, const QString &directory);

private slots:
    void on_okButton_clicked();

private:
    void fill(const QList<Port> &ports, const QString &stableNameDirectory);

    Ui::CSerialPortSelectionDialog *m_ui;
    CSerialPortItemDelegate *m_delegate;
};
