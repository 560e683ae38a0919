#include "widgets/cfittedpushbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "widgets/ctextfitter.h"

CFittedPushButton::CFittedPushButton(QWidget *parent) : QPushButton(parent) {}

QRect CFittedPushButton::textRect(bool checked) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~(QStyle::State_On | QStyle::State_Off);
    option.state |= checked ? QStyle::State_On : QStyle::State_Off;
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

QRect CFittedPushButton::textRect() const
{
    return textRect(isChecked());
}

// The state changes with every status poll: fit into what both states leave.
QSize CFittedPushButton::textSpace() const
{
    const QRect off = textRect(false);
    return isCheckable() ? off.intersected(textRect(true)).size() : off.size();
}

QString CFittedPushButton::shownText() const
{
    return CTextFitter::elide(font(), text(), textRect().size());
}

void CFittedPushButton::fitText()
{
    m_refitPending = false;
    ensurePolished();
    if (m_fittedPixelSize < 0)
        m_naturalFont = font();
    m_fittedText = text();
    m_fittedSpace = textSpace();
    const CTextFitter::Result fitted = CTextFitter::fit(m_naturalFont, m_fittedText, m_fittedSpace);
    const int size = fitted.pixelSize < CTextFitter::pixelSizeOf(m_naturalFont) ? fitted.pixelSize : -1;
    if (size != m_fittedPixelSize) {
        m_fittedPixelSize = size;
        applyStyleSheet();
    }
    update();
}

void CFittedPushButton::refit()
{
    m_fittedPixelSize = -1;
    applyStyleSheet();
    fitText();
}

void CFittedPushButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    fitText();
}

void CFittedPushButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // setText() tells nobody; the first paint after it does. Restyling is left to the event loop.
    if (!m_refitPending && (text() != m_fittedText || textSpace() != m_fittedSpace)) {
        m_refitPending = true;
        QMetaObject::invokeMethod(this, &CFittedPushButton::fitText, Qt::QueuedConnection);
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = CTextFitter::elide(font(), option.text, textRect().size());
    painter.drawControl(QStyle::CE_PushButton, option);
}
