#pragma once

#include <QColor>
#include <QWidget>

class CVorlaneAntenna;

namespace Ui {
class CVorlaneAntennaUI;
}

// The form that edits one antenna: name, enabled flag, colour, rotor and heading. Every edit is
// applied to the antenna at once, repainted on the map and saved to the INI file.
class CVorlaneAntennaUI : public QWidget
{
    Q_OBJECT

public:
    CVorlaneAntennaUI(int rotorCount, QWidget *parent = nullptr);
    ~CVorlaneAntennaUI() override;

    Ui::CVorlaneAntennaUI *form() const { return m_form; }
    QWidget *container() const { return m_container; }
    CVorlaneAntenna *antenna() const { return m_antenna; }

    // Stores the antenna and shows its name; the antenna pushes the rest itself.
    void showAntenna(CVorlaneAntenna *antenna);
    void setRotorSelectorEnabled(bool enabled);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onTargetAngleValueChanged(int value);
    void onTargetConfirm();
    void onColorChanged(QColor color);
    void onRotorSelectorIndexChanged(int currentIndex);
    void on_nameEdit_returnPressed();
    void on_enabledCheckBox_clicked(bool checked);

private:
    QWidget *m_container;
    CVorlaneAntenna *m_antenna;
    Ui::CVorlaneAntennaUI *m_form;
};
