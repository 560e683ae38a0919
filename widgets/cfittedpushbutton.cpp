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
    if (m_fitted && text() == m_fittedText)
        return m_shownText;
    return CTextFitter::elide(font(), text(), textRect().size());
}

QFont CFittedPushButton::shownFont() const
{
    QFont shown = font();
    if (m_fittedPixelSize > 0)
        shown.setPixelSize(m_fittedPixelSize);
    return shown;
}

void CFittedPushButton::fitText()
{
    m_fitPending = false;
    ensurePolished();
    m_naturalFont = font();
    m_fitted = true;
    m_fittedText = text();
    m_fittedSpace = textSpace();
    // A button has room for a second line: a long name takes it before its font shrinks.
    const CTextFitter::Result fitted = CTextFitter::fit(m_naturalFont, m_fittedText, m_fittedSpace,
                                                        CTextFitter::MinimumPixelSize, CTextFitter::WrapWords);
    m_shownText = fitted.text;
    const int size = fitted.pixelSize < CTextFitter::pixelSizeOf(m_naturalFont) ? fitted.pixelSize : -1;
    if (size == m_fittedPixelSize)
        return;
    m_fittedPixelSize = size;
    update();
}

void CFittedPushButton::refit()
{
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
    return text() != m_fittedText || textSpace() != m_fittedSpace || font() != m_naturalFont;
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
    // Our own sheet changes only colours and faces: nothing to fit again. A style or font from
    // elsewhere (a parent's sheet, setFont) may change the room or the font.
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
    if (!m_fitted || option.text != m_fittedText) {
        // A text set behind our back (QAbstractButton::setText is not virtual): show it cut to the
        // room for now, and fit it from the event loop.
        option.text = CTextFitter::elide(font(), option.text, textRect().size());
        queueFit();
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    if (m_fittedPixelSize < 0 || m_shownText.isEmpty()) {
        option.text = m_shownText;
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    // The face from the sheet, then the caption where and as the style would put it.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    paintCaption(painter, option, m_shownText);
}

void CFittedPushButton::paintCaption(QStylePainter &painter, const QStyleOptionButton &option,
                                     const QString &text) const
{
    QRect rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (option.state & (QStyle::State_On | QStyle::State_Sunken))
        rect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
        flags |= Qt::TextHideMnemonic;
    QPalette palette = option.palette;
    palette.setColor(QPalette::ButtonText, captionColor());
    painter.setFont(shownFont());
    style()->drawItemText(&painter, rect, flags, palette, option.state & QStyle::State_Enabled, text,
                          QPalette::ButtonText);
}
