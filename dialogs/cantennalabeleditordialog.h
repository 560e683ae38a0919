#pragma once

#include <QDialog>
#include <QList>

class CAntennaButton;

namespace Ui {
class CAntennaLabelEditorDialog;
}

// Edits the captions of copies of the panel's antenna and radio buttons; the panel itself is
// never touched here, the caller copies the captions back after acceptance.
class CAntennaLabelEditorDialog : public QDialog
{
    Q_OBJECT

public:
    CAntennaLabelEditorDialog(const QList<CAntennaButton *> &antennaButtons,
                              const QList<CAntennaButton *> &radioButtons, QWidget *parent = nullptr);
    ~CAntennaLabelEditorDialog() override;

    Ui::CAntennaLabelEditorDialog *ui() const { return m_ui; }

    QList<CAntennaButton *> antennaButtons() const { return m_antennaSamples; }
    QList<CAntennaButton *> radioButtons() const { return m_radioSamples; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onButtonPressed(bool checked);
    void on_plainTextEdit_textChanged();

private:
    void pick(CAntennaButton *sample);
    // Samples left to right, antennas then radios, then the caption field and the buttons.
    void setReadingTabOrder();

    Ui::CAntennaLabelEditorDialog *m_ui;
    CAntennaButton *m_current;
    QList<CAntennaButton *> m_antennaSamples;
    QList<CAntennaButton *> m_radioSamples;
};
