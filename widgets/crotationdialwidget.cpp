/*
 * Turns vertical mouse drags into a rotation in degrees and paints the dial with its mark. A press
 * stores the starting value and pointer position, and moves and the release are computed from that
 * start, so rounding or skipped moves add up to no error. While a drag is on, m_busy makes
 * setRotation() refuse values that are not forced. Listeners hear of the start, of each drag move,
 * and of the end if the value differs.
 */
#include "widgets/crotationdialwidget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

CRotationDialWidget::CRotationDialWidget(QWidget *parent)
    : QWidget(parent), m_busy(false), m_pressValue(-1), m_pressPosition(0, 0), m_rotation(0)
{}

bool CRotationDialWidget::setRotation(int value, bool force)
{
    // A refused value returns false, just like one that equals the current rotation.
    if (m_busy && !force)
        return false;
    const bool changed = value != m_rotation;
    m_rotation = value;
    return changed;
}

void CRotationDialWidget::setBusy(bool busy)
{
    m_busy = busy;
}

int CRotationDialWidget::valueAt(const QPoint &globalPos) const
{
    // One degree per pixel; moving up increases the value.
    int value = m_pressValue - (globalPos.y() - m_pressPosition.y());
    // Starting at 10 and dragging down 30 pixels gives -20. The remainder keeps the minus sign in
    // C++, so 360 is added to reach 340.
    value %= 360;
    if (value < 0)
        value += 360;
    return value;
}

void CRotationDialWidget::mousePressEvent(QMouseEvent *event)
{
    // Compares the whole button set, so a press while another button is held starts no drag.
    if (event->buttons() != Qt::LeftButton)
        return;
    // Emitted before m_busy is set and the rotation is read: a slot can still call setRotation()
    // unforced, and the drag starts from that value.
    emit onRotationStarted();
    m_busy = true;
    m_pressValue = m_rotation;
    // Global coordinates keep the drag distance right even if the widget itself moves.
    m_pressPosition = mapToGlobal(event->pos());
}

void CRotationDialWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::LeftButton || m_pressValue == -1)
        return;
    m_rotation = valueAt(mapToGlobal(event->pos()));
    update();
    emit onRotationChanging(m_rotation);
}

void CRotationDialWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Uses button(), since the released button is no longer part of buttons().
    if (event->button() != Qt::LeftButton || m_pressValue == -1)
        return;
    m_busy = false;
    m_rotation = valueAt(mapToGlobal(event->pos()));
    // A plain click, or a drag of exactly 360 pixels, ends on the starting value and reports no
    // change.
    if (m_rotation != m_pressValue) {
        m_pressValue = -1;
        emit onRotationChanged(m_rotation);
    }
}

void CRotationDialWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const int d = qMin(w, h);

    QPainter painter(this);
    // Plain antialiasing already is the high-quality kind in this Qt version.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Centres the dial horizontally and leaves it at the top: in a 100 x 60 widget d is 60 and the
    // shift is 20.
    painter.translate(w / 2 - d / 2, 0);

    QLinearGradient gradient(QPointF(0, 0), QPointF(w - 1, h - 1));
    gradient.setColorAt(0, QColor(70, 70, 70));
    gradient.setColorAt(1, Qt::black);
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.drawEllipse(0, 0, d, d);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(0, 0, d, d);

    painter.setBrush(QColor(40, 40, 40));
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    painter.drawEllipse(3, 4, d - 6, d - 6);

    // The origin moves to the dial's centre first, because rotate() turns around the origin.
    painter.translate(d / 2, d / 2);
    painter.rotate(m_rotation);
    QColor mark(130, 130, 130);
    mark.setAlpha(140);
    painter.setPen(QPen(mark, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // At rotation 0 the mark points to the lower right, and larger values turn it clockwise. With
    // d at 80 it runs from (4, 4) to (20, 20), well inside the radius of 40.
    painter.drawLine(4, 4, d / 4, d / 4);
}
