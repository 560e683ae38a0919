/*
 * Tells a click from a hold with a single-shot timer: a press on an unlocked button starts it, a
 * release stops it, and if it runs out first the inline editor opens over the caption. The caption
 * doubles as the stored value: it seeds the editor, and when the editor reports that it was left,
 * its number goes back into the caption and out through the signal.
 */
#include "widgets/cmemorybutton.h"

#include "widgets/cmemorybuttonspinedit.h"

#include <QResizeEvent>

CMemoryButton::CMemoryButton(QWidget *parent)
    : QPushButton(parent), m_locked(false), m_pending(false), m_editor(nullptr)
{
    setPending(false);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &CMemoryButton::timeout);
}

CMemoryButtonSpinEdit *CMemoryButton::editor()
{
    if (!m_editor) {
        m_editor = new CMemoryButtonSpinEdit(this);
        m_editor->setRange(0, 359);
        // Stepping up from 359 gives 0, as on a compass.
        m_editor->setWrapping(true);
        // resizeEvent() skips an editor that does not exist yet, so a new one takes the present
        // width here.
        m_editor->setGeometry(0, 0, width(), EditorHeight);
        m_editor->hide();
        connect(m_editor, &CMemoryButtonSpinEdit::onLeave, this, &CMemoryButton::onSpinBoxLeave);
    }
    return m_editor;
}

void CMemoryButton::setLocked(bool locked)
{
    m_locked = locked;
}

void CMemoryButton::setPending(bool pending)
{
    m_pending = pending;
    if (pending) {
        setEnabled(false);
        setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; background-color: white"));
    } else {
        setEnabled(true);
        setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    }
}

void CMemoryButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_locked) {
        m_holdTimer.stop();
        m_holdTimer.start(m_holdMs);
    }
    QPushButton::mousePressEvent(event);
}

void CMemoryButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_holdTimer.stop();
    QPushButton::mouseReleaseEvent(event);
}

void CMemoryButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    if (m_editor)
        m_editor->setGeometry(0, 0, event->size().width(), EditorHeight);
}

void CMemoryButton::timeout()
{
    m_holdTimer.stop();
    // editor() makes the editor if there is none, so m_editor can be used directly from here on.
    editor()->show();
    // Default captions such as "M1" are not numbers and start the editor at 0.
    m_editor->setValue(text().toInt());
    m_editor->selectAll();
    m_editor->setFocus(Qt::OtherFocusReason);
}

void CMemoryButton::onSpinBoxLeave()
{
    m_editor->hide();
    const int value = m_editor->value();
    setText(QString::number(value));
    emit onMemoryValueChanged(value);
}
