/*
 * Paints a swatch from one stored colour, which setColor replaces silently and a mouse press
 * replaces through a modal dialog that also emits the change.
 */
#include "antenna/ccolorwidget.h"

#include <QColorDialog>
#include <QPainter>

CColorWidget::CColorWidget(QWidget *parent) : QWidget(parent), m_color(Qt::blue)
{
    setCursor(Qt::PointingHandCursor);
}

void CColorWidget::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void CColorWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
}

void CColorWidget::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    const QColor chosen = QColorDialog::getColor(m_color, this, QStringLiteral("Escolha uma cor para esta antena"),
                                                 QColorDialog::DontUseNativeDialog);
    // An invalid colour means the dialog was cancelled.
    if (!chosen.isValid())
        return;
    // Stored before the signal goes out, so a slot calling color() already reads the new value.
    m_color = chosen;
    update();
    emit onColorChanged(m_color);
}
