#pragma once

#include <QDialog>

namespace Ui {
class CSerialPortSelectionDialog;
}

// Lists the serial ports present when it opens and lets the operator pick one by name.
class CSerialPortSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CSerialPortSelectionDialog(QWidget *parent = nullptr);
    ~CSerialPortSelectionDialog() override;

    Ui::CSerialPortSelectionDialog *ui() const { return m_ui; }

    // The current list item's text; empty when there is none.
    QString selectedPort() const;

private slots:
    void on_okButton_clicked();

private:
    Ui::CSerialPortSelectionDialog *m_ui;
};
