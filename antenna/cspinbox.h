#pragma once

#include <QSpinBox>

// A wrapping spin box that announces a confirmation: on Return/Enter (mode 0) or on every
// value change (mode 1).
class CSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit CSpinBox(QWidget *parent = nullptr);

    int confirmMode() const { return m_confirmMode; }
    void setConfirmMode(const int &mode) { m_confirmMode = mode; }

signals:
    void onConfirm();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onValueChanged(int v);

private:
    int m_confirmMode;
};
