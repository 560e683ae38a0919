#include "widgets/cmemorybuttonspinedit.h"

#include <QKeyEvent>

CMemoryButtonSpinEdit::CMemoryButtonSpinEdit(QWidget *parent) : QSpinBox(parent) {}

void CMemoryButtonSpinEdit::keyPressEvent(QKeyEvent *event)
{
    QSpinBox::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        hide();
        emit onLeave();
    }
}

void CMemoryButtonSpinEdit::focusOutEvent(QFocusEvent *event)
{
    QSpinBox::focusOutEvent(event);
    // Hiding after Return moves the focus away too; that edit has already ended.
    if (!isVisible())
        return;
    hide();
    emit onLeave();
}
