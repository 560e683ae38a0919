#include "widgets/cfittedpushbutton.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "widgets/ctextfitter.h"

CFittedPushButton::CFittedPushButton(QWidget *parent) : QPushButton(parent) {}

void CFittedPushButton::setText(const QString &text)
{
    if (text == QPushButton::text())
        return;
    QPushButton::setText(text);
    // The window gives its buttons their texts before their sizes: a hidden button is fitted when
    // it is shown (its pending resize) or on the loop's next turn, not once per text before that.
    if (!isVisible()) {
        queueFit();
        return;
    }
    fitText();
}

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
    m_fitPending = false;
    ensurePolished();
    if (m_fittedPixelSize < 0)
        m_naturalFont = font();
    m_fitted = true;
    m_fittedText = text();
    m_fittedSpace = textSpace();
    const CTextFitter::Result fitted = CTextFitter::fit(m_naturalFont, m_fittedText, m_fittedSpace);
    m_shownText = fitted.text;
    const int size = fitted.pixelSize < CTextFitter::pixelSizeOf(m_naturalFont) ? fitted.pixelSize : -1;
    if (size == m_fittedPixelSize)
        return;
    m_fittedPixelSize = size;
    applyStyleSheet();
    update();
}

void CFittedPushButton::refit()
{
    m_fittedPixelSize = -1;
    applyStyleSheet();
    fitText();
}

void CFittedPushButton::setFittedStyleSheet(const QString &sheet)
{
    const bool outer = m_settingSheet;
    m_settingSheet = true;
    setStyleSheet(sheet);
    m_settingSheet = outer;
}

bool CFittedPushButton::fitIsStale() const
{
    if (!m_fitted)
        return true;
    if (text() != m_fittedText || textSpace() != m_fittedSpace)
        return true;
    // The natural font can only be read while no fitted size is in the sheet.
    return m_fittedPixelSize < 0 && font() != m_naturalFont;
}

void CFittedPushButton::queueFit()
{
    if (m_fitPending)
        return;
    m_fitPending = true;
    // A fit that ran meanwhile (a resize) leaves nothing to do.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (fitIsStale())
                fitText();
            else
                m_fitPending = false;
        },
        Qt::QueuedConnection);
}

void CFittedPushButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    fitText();
}

void CFittedPushButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // Our own sheet changes only the font's size, which the fit chose: nothing to fit again. A
    // style or font from elsewhere (a parent's sheet, setFont) may change the room or the font.
    const QEvent::Type type = event->type();
    if (!m_settingSheet && (type == QEvent::StyleChange || type == QEvent::FontChange) && fitIsStale())
        queueFit();
}

void CFittedPushButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (m_fitted && option.text == m_fittedText) {
        option.text = m_shownText;
    } else {
        // A text set behind our back (QAbstractButton::setText is not virtual): show it cut to the
        // room for now, and fit it from the event loop.
        option.text = CTextFitter::elide(font(), option.text, textRect().size());
        queueFit();
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}
