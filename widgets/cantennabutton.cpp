#include "widgets/cantennabutton.h"

namespace {

const char *const UncheckedRule =
    "QPushButton{color: #999999;border: 1px solid #222222;border-radius: 11px;padding: 5px;"
    "background: qradialgradient(cx: 0.3, cy: -0.4,fx: 0.3, fy: -0.4,radius: 1.35, stop: 0 #888888, "
    "stop: 1 #000000);}   ";

QString colourSheet(const QColor &lit)
{
    return QLatin1String(UncheckedRule) +
           QStringLiteral("QPushButton:checked{color: #333;border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, stop: 0 ") +
           lit.name() + QStringLiteral(", stop: 1 #333333);min-width: 80px;}");
}

QString redSheet()
{
    return QLatin1String(UncheckedRule) +
           QStringLiteral("QPushButton:checked{color: #ffffff;border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, "
                          "stop: 0 #ff0000, stop: 1 #330000);min-width: 80px;}");
}

} // namespace

CAntennaButton::CAntennaButton(QWidget *parent) : QPushButton(parent), m_color(Qt::white), m_transmitLook(false)
{
    setCheckable(true);
    setStyleSheet(colourSheet(m_color));
}

void CAntennaButton::setColor(const QColor &color)
{
    m_color = color;
    setStyleSheet(colourSheet(m_color));
}

void CAntennaButton::setTransmitLook(bool on)
{
    if (on == m_transmitLook)
        return;
    m_transmitLook = on;
    // Leaving the transmit look shows a white face until setColor() is called again.
    setStyleSheet(on ? redSheet() : colourSheet(QColor(Qt::white)));
    update();
}

void CAntennaButton::mousePressEvent(QMouseEvent *event)
{
    QPushButton::mousePressEvent(event);
    emit onMouseDown();
}

void CAntennaButton::mouseReleaseEvent(QMouseEvent *event)
{
    QPushButton::mouseReleaseEvent(event);
    emit onMouseUp();
}
