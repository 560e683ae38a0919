/*
 * Builds a sample of each panel button, with its size and caption, and edits the samples' captions
 * one at a time. A click reaches pick() through onButtonPressed(); pick() makes the sample current
 * and loads its caption into the text field. From then on each edit of the field is written to the
 * sample m_current points to. The sample lists, filled once in the constructor, also give the tab
 * order and what the caller reads back.
 */
#include "dialogs/cantennalabeleditordialog.h"

#include "ui_cantennalabeleditordialog.h"

#include "config/csettingsrecord.h"

#include "dialogs/cscreenfit.h"
#include "dialogs/ctaborder.h"
#include "widgets/cantennabutton.h"

// The panel's buttons are read only during construction and no pointer to them is kept. setupUi()
// connects on_plainTextEdit_textChanged() by its name, so there is no connect() for it here.
CAntennaLabelEditorDialog::CAntennaLabelEditorDialog(const QList<CAntennaButton *> &antennaButtons,
                                                     const QList<CAntennaButton *> &radioButtons, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::CAntennaLabelEditorDialog), m_current(nullptr)
{
    m_ui->setupUi(this);

    // Every sample of a row takes the size of the row's first panel button.
    if (!antennaButtons.isEmpty()) {
        const int w = antennaButtons.first()->width();
        const int h = antennaButtons.first()->height();
        for (int i = 0; i < antennaButtons.size(); ++i) {
            auto *sample = new CAntennaButton(m_ui->buttonsFrame);
            sample->setGeometry(i * w, 5, w, h);
            sample->setText(antennaButtons.at(i)->text());
            m_antennaSamples.append(sample);
            // Equal minimum and maximum sizes keep the layout from stretching or squeezing the
            // sample.
            sample->setMinimumSize(w, h);
            sample->setMaximumSize(w, h);
            m_ui->horizontalLayoutX->addWidget(sample);
            connect(sample, &QAbstractButton::clicked, this, &CAntennaLabelEditorDialog::onButtonPressed);
        }
        // Without antenna buttons nothing is picked here: m_current stays null until a radio
        // sample is clicked.
        pick(m_antennaSamples.first());
    }

    if (!radioButtons.isEmpty()) {
        const int w = radioButtons.first()->width();
        const int h = radioButtons.first()->height();
        for (int i = 0; i < radioButtons.size(); ++i) {
            auto *sample = new CAntennaButton(m_ui->radiobuttonsFrame);
            sample->setGeometry(i * w, 5, w, h);
            sample->setText(radioButtons.at(i)->text());
            sample->setColor(Qt::yellow);
            m_radioSamples.append(sample);
            sample->setMinimumSize(w, h);
            sample->setMaximumSize(w, h);
            m_ui->radioHorizontalLayout->addWidget(sample);
            connect(sample, &QAbstractButton::clicked, this, &CAntennaLabelEditorDialog::onButtonPressed);
        }
    }

    if (!m_radioSamples.isEmpty()) {
        delete m_ui->radioDumyButton;
    } else {
        // The "Radios:" caption stays; only the empty row goes.
        delete m_ui->radiobuttonsFrame;
        // The frame takes its children with it, so the pointers into it are cleared too.
        m_ui->radiobuttonsFrame = nullptr;
        m_ui->radioHorizontalLayout = nullptr;
    }
    m_ui->radioDumyButton = nullptr;
    delete m_ui->dumyButton;
    m_ui->dumyButton = nullptr;

    // A caption's lines are made with Return; Tab goes on to the buttons.
    m_ui->plainTextEdit->setTabChangesFocus(true);
    // Needs both sample lists complete, hence last.
    setReadingTabOrder();
}

void CAntennaLabelEditorDialog::setReadingTabOrder()
{
    QList<QWidget *> order;
    for (CAntennaButton *sample : qAsConst(m_antennaSamples))
        order << sample;
    for (CAntennaButton *sample : qAsConst(m_radioSamples))
        order << sample;
    order << m_ui->plainTextEdit << CTabOrder::buttonsOf(m_ui->buttonBox);
    CTabOrder::chain(order);
}

// Runs on every show; fitLayout() finds a scroll area made by an earlier one instead of nesting
// another.
void CAntennaLabelEditorDialog::showEvent(QShowEvent *event)
{
    // Samples as large as the panel's buttons may not fit a small screen: they scroll, OK stays.
    CScreenFit::fitLayout(this, m_ui->editorFrame);
    QDialog::showEvent(event);
}

CAntennaLabelEditorDialog::~CAntennaLabelEditorDialog()
{
    // Frees only the struct of pointers; the widgets belong to the dialog, whose base destructor
    // deletes them.
    delete m_ui;
}

void CAntennaLabelEditorDialog::onButtonPressed(bool)
{
    auto *sample = qobject_cast<CAntennaButton *>(sender());
    // sender() is null when the slot is called directly, and the cast gives null for another type.
    if (sample && (m_antennaSamples.contains(sample) || m_radioSamples.contains(sample)))
        pick(sample);
}

// Keeps one sample checked across both rows. setChecked() does not emit clicked(), so this cannot
// re-enter onButtonPressed().
void CAntennaLabelEditorDialog::pick(CAntennaButton *sample)
{
    m_current = sample;
    // A click on the current sample would toggle a checkable button off; this checks it again.
    sample->setChecked(true);
    for (CAntennaButton *other : qAsConst(m_antennaSamples)) {
        if (other != sample)
            other->setChecked(false);
    }
    for (CAntennaButton *other : qAsConst(m_radioSamples)) {
        if (other != sample)
            other->setChecked(false);
    }
    // Loading a caption must not write it back into the sample.
    const bool wasBlocked = m_ui->plainTextEdit->blockSignals(true);
    m_ui->plainTextEdit->setPlainText(sample->text());
    m_ui->plainTextEdit->blockSignals(wasBlocked);
}

void CAntennaLabelEditorDialog::on_plainTextEdit_textChanged()
{
    // A caption is stored as a name: no longer than the settings keep one.
    QString text = m_ui->plainTextEdit->toPlainText();
    if (text.size() > CSettingsRecord::TextLimit) {
        text.truncate(CSettingsRecord::TextLimit);
        // Without the block, setPlainText() would call this slot again from within itself. It also
        // puts the cursor at the start, so the cursor is moved to the end for typing to go on
        // there.
        const bool wasBlocked = m_ui->plainTextEdit->blockSignals(true);
        m_ui->plainTextEdit->setPlainText(text);
        m_ui->plainTextEdit->moveCursor(QTextCursor::End);
        m_ui->plainTextEdit->blockSignals(wasBlocked);
    }
    if (m_current)
        m_current->setText(text);
}
