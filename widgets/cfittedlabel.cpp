/*
 * Paints a plain caption at the size, and with the elision, that CTextFitter picks for the room
 * inside the margin. fitsItsText() decides between this path and QLabel's own painting. The fit is
 * worked out afresh from the current font, text and size on each call, so there is no cached
 * result to invalidate.
 */
#include "widgets/cfittedlabel.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

CFittedLabel::CFittedLabel(QWidget *parent) : QLabel(parent) {}

CFittedLabel::CFittedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

bool CFittedLabel::fitsItsText() const
{
    // Pictures, rich text and wrapped text keep QLabel's own painting.
    if (!pixmap(Qt::ReturnByValue).isNull() || wordWrap())
        return false;
    return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

QRect CFittedLabel::textRect() const
{
    // A margin of 4 turns a 100 x 20 contents rectangle into 92 x 12.
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

CTextFitter::Result CFittedLabel::fit() const
{
    if (!fitsItsText())
        return {CTextFitter::pixelSizeOf(font()), text()};
    return CTextFitter::fit(font(), text(), textRect().size());
}

QString CFittedLabel::shownText() const
{
    return fit().text;
}

QFont CFittedLabel::shownFont() const
{
    QFont shown(font());
    shown.setPixelSize(fit().pixelSize);
    return shown;
}

void CFittedLabel::paintEvent(QPaintEvent *event)
{
    if (!fitsItsText()) {
        QLabel::paintEvent(event);
        return;
    }
    // One fit supplies both size and text; shownFont() and shownText() would each run their own.
    const CTextFitter::Result fitted = fit();
    QPainter painter(this);
    // QLabel's painting is bypassed here, so the frame has to be drawn explicitly.
    drawFrame(&painter);
    QFont shown(font());
    shown.setPixelSize(fitted.pixelSize);
    painter.setFont(shown);
    QStyleOption option;
    option.initFrom(this);
    // Swaps left and right alignment for right-to-left layouts.
    const int flags = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, textRect(), flags, option.palette, isEnabled(), fitted.text, foregroundRole());
}
