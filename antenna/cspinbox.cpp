/*
 * Emits one confirmation signal from two handlers, each testing the mode first so that one action
 * does not confirm twice.
 */
#include "antenna/cspinbox.h"

#include <QKeyEvent>

CSpinBox::CSpinBox(QWidget *parent) : QSpinBox(parent), m_confirmMode(0)
{
    setWrapping(true);
    connect(this, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
}

void CSpinBox::onValueChanged(int v)
{
    Q_UNUSED(v);
    qDebug("aaa1");
    if (m_confirmMode == 1) {
        qDebug("aaa2");
        emit onConfirm();
    }
}

void CSpinBox::keyPressEvent(QKeyEvent *event)
{
    // The base class goes first: on Return it commits the typed text before onConfirm is emitted.
    QAbstractSpinBox::keyPressEvent(event);
    if (m_confirmMode != 0)
        return;
    qDebug("aaa2");
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        qDebug("aaa3");
        emit onConfirm();
    }
}
