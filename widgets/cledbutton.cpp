/*
 * Composes the LED's style sheet from its colours, corner radius and font size. Colour and radius
 * setters only rebuild the sheet, while setFontSize() also starts a new fit. The base class calls
 * applyStyleSheet() again when its fitted size changes, and that size then replaces the configured
 * one. Clicks pass through nextCheckState(), which holds an indicator's state still.
 */
#include "widgets/cledbutton.h"

CLedButton::CLedButton(QWidget *parent)
    : CFittedPushButton(parent), m_checkedBackgroundColor(Qt::red), m_checkedTextColor(255, 255, 255, 255),
      m_borderRadius(10), m_fontSize(-1)
{
    setCheckable(true);
    applyStyleSheet();
}

void CLedButton::setBorderRadius(int radius)
{
    m_borderRadius = radius;
    applyStyleSheet();
}

void CLedButton::setFontSize(int size)
{
    m_fontSize = size;
    // A plain rebuild would not do: the size fitted for the old font would still win over the new
    // one. refit() forgets it, rebuilds the sheet and measures again.
    refit();
}

void CLedButton::setCheckedBackgroundColor(const QColor &color)
{
    m_checkedBackgroundColor = color;
    applyStyleSheet();
}

void CLedButton::setCheckedTextColor(const QColor &color)
{
    m_checkedTextColor = color;
    applyStyleSheet();
}

void CLedButton::nextCheckState()
{
    // Only user clicks come through here; setChecked() does not, so code can still switch an
    // indicator.
    if (!m_indicator)
        CFittedPushButton::nextCheckState();
}

void CLedButton::applyStyleSheet()
{
    const QString radius = QString::number(m_borderRadius);
    // name() leaves out alpha, so translucent colours come out opaque.
    const QString text = m_checkedTextColor.name();
    const QString background = m_checkedBackgroundColor.name();
    // The fitted size wins: with m_fontSize 12 and a fit of 9 this is 9, and with no fit it is 12.
    // With neither it stays -1 and the sheet gets no font-size rule.
    const int fontSize = fittedPixelSize() > 0 ? fittedPixelSize() : m_fontSize;
    // The padding follows the LED's own font size only: a fitted size must leave the room it was
    // fitted into as it was.
    QString sheet;
    // Tests m_fontSize, not fontSize, so a caption that had to shrink does not switch the sheet to
    // the other padding. In this branch the off rule sets no padding, while the checked rule sets
    // 5px.
    if (m_fontSize == -1) {
        const QString font = fontSize > 0
                                 ? QStringLiteral("\t\tfont-size: ") + QString::number(fontSize) + QStringLiteral("px;")
                                 : QString();
        sheet = QStringLiteral("QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: ") +
                radius + QStringLiteral("px;\t\tbackground-color: transparent;") + font +
                QStringLiteral("}   QPushButton:checked{\t\tcolor: ") + text +
                QStringLiteral(";\t\tborder: 1px solid #ff3030;\t\tborder-radius: ") + radius +
                QStringLiteral("px;\t\tpadding: 5px;\t\tbackground: ") + background +
                QStringLiteral(";\t\tmin-width: 80px;") + font + QStringLiteral("}");
    } else {
        // A small LED: the same 1 px padding off as on, or a push-button padding from the window's
        // sheet would leave the text less room than its own height.
        const QString font = QString::number(fontSize);
        sheet = QStringLiteral("QPushButton{\t\tcolor: #999999;\t\tborder: 1px solid #999999;\t\tborder-radius: ") +
                radius + QStringLiteral("px;\t\tpadding: 1px;\t\tbackground-color: transparent;\t\tfont-size: ") +
                font + QStringLiteral("px;}   QPushButton:checked{\t\tcolor: ") + text +
                QStringLiteral(";\t\tborder: 1px solid #ff3030;\t\tborder-radius: ") + radius +
                QStringLiteral("px;\t\tpadding: 1px;\t\tbackground: ") + background +
                QStringLiteral(";\t\tmin-width: 80px;\t\tfont-size: ") + font + QStringLiteral("px;}");
    }
    // The base class must know this style change as its own, or changeEvent() could queue a fit in
    // answer to it.
    setFittedStyleSheet(sheet);
}
