/*
 * Draws a row of square cells and turns a left click into a choice among them. The one piece of
 * selection state, m_selectedCell, is kept one higher than the public index, so setCurrentIndex()
 * adds one and the click handler subtracts one before it emits. The setters only store and
 * repaint; the click alone emits onCurrentIndexChanged(), so code that sets the index is not
 * called back.
 */
#include "antenna/crotorselectorwidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CRotorSelectorWidget::CRotorSelectorWidget(QWidget *parent)
    : QWidget(parent), m_rotorCount(2), m_cellSize(20), m_selectedCell(0)
{}

void CRotorSelectorWidget::setRotorCount(int count)
{
    m_rotorCount = count;
    if (count == 0)
        m_selectedCell = 0;
    update();
}

void CRotorSelectorWidget::setCurrentIndex(int index)
{
    // The antenna sets it on every monitoring pass: only a change is worth a repaint.
    if (m_selectedCell == index + 1)
        return;
    m_selectedCell = index + 1;
    update();
}

void CRotorSelectorWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    const int c = m_cellSize;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Three cells wide whatever the rotor count.
    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, 3 * c, c), 4, 4);
    painter.fillPath(background, Qt::black);

    QTextOption centred(Qt::AlignHCenter);
    // Runs to m_rotorCount inclusive because cell 0 stands before the rotors: a count of 2 draws
    // cells 0, 1 and 2, which fill the background.
    for (int i = 0; i <= m_rotorCount; ++i) {
        const bool selected = i == m_selectedCell;
        const QRectF cell(c * i + 1, 1, c - 3, c - 3);
        if (selected && i > 0) {
            QPainterPath face;
            face.addRoundedRect(cell, 2, 2);
            painter.fillPath(face, Qt::white);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(selected ? Qt::cyan : Qt::darkCyan);
        painter.drawRoundedRect(cell, 2, 2);

        QString text;
        QColor textColor;
        if (i == 0) {
            text = QStringLiteral("X");
            textColor = selected ? QColor(Qt::white) : QColor(Qt::darkCyan);
        } else {
            text = QString::number(i);
            textColor = selected ? QColor(Qt::black) : QColor(Qt::darkCyan);
        }
        painter.setPen(textColor);
        painter.drawText(cell, text, centred);
    }
}

void CRotorSelectorWidget::mousePressEvent(QMouseEvent *event)
{
    const int c = m_cellSize;
    if (event->button() != Qt::LeftButton || !QRect(0, 0, 3 * c, c).contains(event->pos()))
        return;
    // The check above keeps x below 3 * c, so the result stays within 0 to 2. With c = 20, x = 45
    // gives 45 / 60 * 3 = 2.25, cell 2, emitted as index 1.
    m_selectedCell = int(double(event->pos().x()) / (3 * c) * 3);
    update();
    emit onCurrentIndexChanged(m_selectedCell - 1);
}
