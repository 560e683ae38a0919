/*
 * Builds the button's style sheet from two inputs: the face colour in m_face and the pixel size
 * fitted by the base class. The colour and transmit setters change m_face and rebuild the sheet,
 * and the base class calls applyStyleSheet() too when its fitted size changes. An invalid m_face
 * is the switch that selects the red sheet. The mouse handlers add press and release signals to
 * the normal button behaviour.
 */
#include "widgets/cantennabutton.h"

namespace {

// A fitted caption size goes into both rules; -1 leaves the size to the window's sheet.
QString fontRule(int pixelSize)
{
    return pixelSize > 0 ? QStringLiteral("font-size: %1px;").arg(pixelSize) : QString();
}

QString uncheckedRule(int pixelSize)
{
    return QStringLiteral("QPushButton{color: #999999;border: 1px solid #222222;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: -0.4,fx: 0.3, fy: -0.4,radius: 1.35, "
                          "stop: 0 #888888, stop: 1 #000000);") +
           fontRule(pixelSize) + QStringLiteral("}   ");
}

QString colourSheet(const QColor &lit, int pixelSize)
{
    // Both rules keep the same border and padding whatever pixelSize is, as the base class's fit
    // needs. name() yields "#rrggbb", so any alpha in the lit colour is dropped.
    return uncheckedRule(pixelSize) +
           QStringLiteral("QPushButton:checked{color: #333;border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, stop: 0 ") +
           lit.name() + QStringLiteral(", stop: 1 #333333);min-width: 80px;") + fontRule(pixelSize) +
           QStringLiteral("}");
}

QString redSheet(int pixelSize)
{
    return uncheckedRule(pixelSize) +
           QStringLiteral("QPushButton:checked{color: #ffffff;border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, "
                          "stop: 0 #ff0000, stop: 1 #330000);min-width: 80px;") +
           fontRule(pixelSize) + QStringLiteral("}");
}

} // namespace

CAntennaButton::CAntennaButton(QWidget *parent)
    : CFittedPushButton(parent), m_color(Qt::white), m_transmitLook(false), m_face(Qt::white)
{
    setCheckable(true);
    // The base constructor cannot reach this override, so the first sheet is set here, once m_face
    // has its value.
    applyStyleSheet();
}

void CAntennaButton::setColor(const QColor &color)
{
    m_color = color;
    // The colour sheet, whatever the transmit look is.
    m_face = color;
    applyStyleSheet();
}

void CAntennaButton::setTransmitLook(bool on)
{
    // Repeating the current state changes nothing, so a face set through setColor() in the
    // meantime stays.
    if (on == m_transmitLook)
        return;
    m_transmitLook = on;
    // Leaving the transmit look shows a white face until setColor() is called again.
    m_face = on ? QColor() : QColor(Qt::white);
    applyStyleSheet();
    update();
}

void CAntennaButton::applyStyleSheet()
{
    // Going through setFittedStyleSheet() marks the style change as the button's own, so
    // changeEvent() does not queue another fit for it.
    setFittedStyleSheet(m_face.isValid() ? colourSheet(m_face, fittedPixelSize()) : redSheet(fittedPixelSize()));
}

void CAntennaButton::mousePressEvent(QMouseEvent *event)
{
    CFittedPushButton::mousePressEvent(event);
    // Emitted for whichever mouse button was pressed, not just the left one.
    emit onMouseDown();
}

void CAntennaButton::mouseReleaseEvent(QMouseEvent *event)
{
    CFittedPushButton::mouseReleaseEvent(event);
    // The base handler has already toggled the button and emitted clicked(), so slots here see the
    // new checked state.
    emit onMouseUp();
}
