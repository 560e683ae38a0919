#include "widgets/crotationdigitaldisplaywidget.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

CRotationDigitalDisplayWidget::CRotationDigitalDisplayWidget(QWidget *parent)
    : QWidget(parent), m_pressValue(-1), m_pressPosition(0, 0), m_rotation(0), m_selected(false), m_busy(false),
      m_mouseMode(MouseNone), m_locked(false)
{
    connect(&m_wheelTimer, &QTimer::timeout, this, &CRotationDigitalDisplayWidget::onWheelTimerCheck);
    setFocusPolicy(Qt::StrongFocus);

    const QString family = digitalFontFamily();
    if (!family.isEmpty())
        setFont(QFont(family));
}

QString CRotationDigitalDisplayWidget::digitalFontFamily()
{
    // Registered once per process (the font is parsed at each registration): every display shares it.
    static const QString family = []() {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":images/digital.ttf"));
        const QStringList families = id == -1 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

bool CRotationDigitalDisplayWidget::setRotation(int value, bool force)
{
    if (m_busy && !force)
        return false;
    // One wrap only: callers pass values at most one turn outside 0..359.
    if (value < 0)
        value += 360;
    else if (value > 359)
        value -= 360;
    const bool changed = value != m_rotation;
    m_rotation = value;
    return changed;
}

void CRotationDigitalDisplayWidget::setBusy(bool busy)
{
    m_busy = busy;
    update();
}

void CRotationDigitalDisplayWidget::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void CRotationDigitalDisplayWidget::setLocked(bool locked)
{
    m_locked = locked;
}

void CRotationDigitalDisplayWidget::mousePressEvent(QMouseEvent *event)
{
    m_mouseMode = MouseNone;
    if (event->buttons() & Qt::LeftButton) {
        m_mouseMode = MouseLeft;
        m_pressValue = m_rotation;
        m_pressPosition = mapToGlobal(event->pos());
        m_busy = true;
        emit onRotationStarted();
    } else if (event->buttons() & Qt::MiddleButton) {
        m_mouseMode = MouseMiddle;
    }
}

void CRotationDigitalDisplayWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging only announces activity; the value changes with the wheel alone.
    if (event->buttons() & Qt::LeftButton) {
        update();
        emit onRotationChanging(m_rotation);
    }
}

void CRotationDigitalDisplayWidget::mouseReleaseEvent(QMouseEvent *)
{
    if (m_mouseMode == MouseLeft) {
        m_busy = false;
        if (m_rotation != m_pressValue) {
            m_pressValue = -1;
            emit onRotationChanged(m_rotation);
        }
    }
    m_mouseMode = MouseNone;
}

void CRotationDigitalDisplayWidget::wheelEvent(QWheelEvent *event)
{
    if (m_locked) {
        event->ignore();
        return;
    }
    event->accept();

    // The dominant axis, as a single-value wheel delta gives it.
    const QPoint angle = event->angleDelta();
    const int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
    const bool up = delta >= 0;
    const bool coarse = m_mouseMode == MouseMiddle;

    int value;
    if (up)
        value = coarse ? (m_rotation / 10) * 10 + 10 : m_rotation + 1;
    else
        value = coarse ? (m_rotation / 10) * 10 - 10 : m_rotation - 1;
    setRotation(value, true);
    m_busy = true;

    if (!m_wheelTimer.isActive())
        emit onRotationStarted();
    else
        emit onRotationChanging(m_rotation);

    update();
    m_wheelTimer.stop();
    m_wheelTimer.start(WheelSettleMilliseconds);
}

void CRotationDigitalDisplayWidget::onWheelTimerCheck()
{
    m_wheelTimer.stop();
    m_busy = false;
    update();
    emit onRotationChanged(m_rotation);
}

void CRotationDigitalDisplayWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();

    QPainter painter(this);
    // Plain antialiasing already is the high-quality kind in this Qt version.
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QPen(QColor(60, 60, 60), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRect(0, 0, w, h), 10, 10, Qt::AbsoluteSize);

    // The layout below suits a face whose digits fill about two thirds of the em. A face whose
    // digits fill the whole em (as the compiled-in one does) would lose its top and bottom
    // segments, turning 7 into 1, so such a face is shrunk to fit and centred vertically.
    QFont digits = font();
    digits.setPixelSize(h + 12);
    int top = -8;
    int bottom = h + 1;
    Qt::Alignment vertical;
    const int inkHeight = QFontMetrics(digits).tightBoundingRect(QStringLiteral("8")).height();
    const int room = h - 8;
    if (inkHeight > room && room > 0) {
        digits.setPixelSize(qMax(1, (h + 12) * room / inkHeight));
        top = 0;
        bottom = h - 1;
        vertical = Qt::AlignVCenter;
    }
    painter.setFont(digits);

    QString text;
    QColor colour;
    if (!isEnabled()) {
        text = QStringLiteral("---");
        colour = QColor::fromRgbF(0.2, 0.2, 0.2);
    } else {
        text = QString::asprintf("%03d", m_rotation);
        colour = m_selected ? QColor::fromRgbF(1.0, 0.6, 0.0) : QColor::fromRgbF(0.4, 0.4, 0.4);
    }
    painter.setPen(colour);

    // Each character right-aligned in its own third; the decimal points mark a change in progress.
    const int column = w / 3;
    const int pointShift = int(h / 4.9);
    for (int i = 0; i < 3 && i < text.size(); ++i) {
        const QRect cell(QPoint(0, top), QPoint(column * (i + 1) - 1, bottom));
        painter.drawText(cell, Qt::AlignRight | vertical, QString(text.at(i)));
        if (m_busy)
            painter.drawText(cell.translated(pointShift, 0), Qt::AlignRight | vertical, QStringLiteral("."));
    }
}
