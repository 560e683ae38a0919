/*
 * Draws the button's look by choosing one of four style sheets from its state flags and handing it
 * to the base class. The setters record a flag or colour and then reapply the sheet, while the
 * checked state needs no new sheet because the sheets carry their own checked rule. The caption
 * colour is worked out separately from the same state, so both decisions must keep the same order
 * of precedence. Mouse presses and releases are passed to the base class and then announced as
 * signals.
 */
#include "widgets/cantennabutton.h"

namespace {

// The text colours of the sheets below, which a shrunk caption is painted in too.
const char *const UnlitText = "#999999";
const char *const LitText = "#333";
const char *const TransmitText = "#ffffff";
const char *const UnknownText = "#6a6a6a";
const char *const AskedText = "#ffb000";

// Shared by the colour and red sheets, so an unlit button looks the same whether or not the box
// transmits.
QString uncheckedRule()
{
    return QStringLiteral("QPushButton{color: ") + QLatin1String(UnlitText) +
           QStringLiteral(";border: 1px solid #222222;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: -0.4,fx: 0.3, fy: -0.4,radius: 1.35, "
                          "stop: 0 #888888, stop: 1 #000000);}   ");
}

// QColor::name() yields #rrggbb, so any alpha in the lit colour is dropped; white becomes
// "#ffffff" at stop 0.
QString colourSheet(const QColor &lit)
{
    return uncheckedRule() + QStringLiteral("QPushButton:checked{color: ") + QLatin1String(LitText) +
           QStringLiteral(";border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, stop: 0 ") +
           lit.name() + QStringLiteral(", stop: 1 #333333);min-width: 80px;}");
}

// Both states get one face, so a button left checked does not appear lit.
QString unknownSheet()
{
    const QString face = QStringLiteral("color: ") + QLatin1String(UnknownText) +
                         QStringLiteral(";border: 1px dashed #6a6a6a;border-radius: 11px;padding: 5px;"
                                        "background: #161616;");
    return QStringLiteral("QPushButton{") + face + QStringLiteral("}   QPushButton:checked{") + face +
           QStringLiteral("}");
}

// The same face for both states: the box has not said yet whether the button is lit.
QString askedSheet()
{
    const QString face = QStringLiteral("color: ") + QLatin1String(AskedText) + QStringLiteral(";border: 1px solid ") +
                         QLatin1String(AskedText) +
                         QStringLiteral(";border-radius: 11px;padding: 5px;"
                                        "background: qradialgradient(cx: 0.3, cy: -0.4,fx: 0.3, fy: -0.4,radius: 1.35, "
                                        "stop: 0 #6b4a00, stop: 1 #140c00);");
    return QStringLiteral("QPushButton{") + face + QStringLiteral("}   QPushButton:checked{") + face +
           QStringLiteral("}");
}

QString redSheet()
{
    return uncheckedRule() + QStringLiteral("QPushButton:checked{color: ") + QLatin1String(TransmitText) +
           QStringLiteral(";border: 1px solid #555;border-radius: 11px;padding: 5px;"
                          "background: qradialgradient(cx: 0.3, cy: 0.4,fx: 0.3, fy: -0.4,radius: 4.35, "
                          "stop: 0 #ff0000, stop: 1 #330000);min-width: 80px;}");
}

} // namespace

CAntennaButton::CAntennaButton(QWidget *parent)
    : CFittedPushButton(parent), m_color(Qt::white), m_transmitLook(false), m_face(Qt::white)
{
    setCheckable(true);
    applyStyleSheet();
}

// When transmission ends, call setTransmitLook(false) before this: off then green leaves a green
// face, while green then off leaves a white one.
void CAntennaButton::setColor(const QColor &color)
{
    m_color = color;
    // The colour sheet, whatever the transmit look is.
    m_face = color;
    applyStyleSheet();
}

void CAntennaButton::setTransmitLook(bool on)
{
    if (on == m_transmitLook)
        return;
    m_transmitLook = on;
    // Leaving the transmit look shows a white face until setColor() is called again.
    m_face = on ? QColor() : QColor(Qt::white);
    applyStyleSheet();
    update();
}

void CAntennaButton::setUnknown(bool unknown)
{
    if (unknown == m_unknown)
        return;
    m_unknown = unknown;
    applyStyleSheet();
    update();
}

void CAntennaButton::setAsked(bool asked)
{
    if (asked == m_asked)
        return;
    m_asked = asked;
    applyStyleSheet();
    update();
}

// Asked beats unknown, and unknown beats the lit face. An invalid m_face selects the red sheet, so
// the flags can change in any order and a hidden look returns once the one above it is cleared.
void CAntennaButton::applyStyleSheet()
{
    if (m_asked) {
        setFittedStyleSheet(askedSheet());
        return;
    }
    if (m_unknown) {
        setFittedStyleSheet(unknownSheet());
        return;
    }
    setFittedStyleSheet(m_face.isValid() ? colourSheet(m_face) : redSheet());
}

// Follows the order of applyStyleSheet(). During the transmit look a checked button gets #ffffff,
// an unchecked one still #999999.
QColor CAntennaButton::captionColor() const
{
    if (m_asked)
        return QColor(QLatin1String(AskedText));
    if (m_unknown)
        return QColor(QLatin1String(UnknownText));
    if (!isChecked())
        return QColor(QLatin1String(UnlitText));
    return QColor(QLatin1String(m_face.isValid() ? LitText : TransmitText));
}

// The base class goes first, so slots see the button after it has handled the press. The signal is
// emitted for any mouse button.
void CAntennaButton::mousePressEvent(QMouseEvent *event)
{
    CFittedPushButton::mousePressEvent(event);
    emit onMouseDown();
}

void CAntennaButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Any checked change or clicked() signal the base class makes on release comes before
    // onMouseUp().
    CFittedPushButton::mouseReleaseEvent(event);
    emit onMouseUp();
}
