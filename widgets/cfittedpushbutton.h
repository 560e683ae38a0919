#pragma once

#include <QFont>
#include <QPushButton>
#include <QSize>
#include <QString>

class QStyleOptionButton;
class QStylePainter;

// A push button whose caption fits the rectangle its style sheet leaves for the text: a line too
// wide is broken at a space onto a second line, then the caption shrinks down to a legible
// minimum, and is elided beyond that. text() keeps the whole caption.
// A shrunk caption is painted by the button itself, in captionColor(), over the face the style
// sheet draws: a sheet's font-size beats any font given to the painter, and setting a new sheet at
// every fit re-polishes the button, which made each resize of the window slow. So the sheet never
// carries the fitted size, and a fit never restyles.
//
// A fit runs when the size, the text or a style from outside changes, never while painting.
class CFittedPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CFittedPushButton(QWidget *parent = nullptr);

    // Sets the caption and fits it. A text set through a QAbstractButton pointer is fitted from
    // the event loop after the next paint noticed it.
    void setText(const QString &text);

    // The text as painted (with the line breaks wrapping added), and the font it is painted in.
    QString shownText() const;
    QFont shownFont() const;
    // The rectangle the style gives the text, in the state the button is in.
    QRect textRect() const;
    // The pixel size the caption is shrunk to, or -1 while the sheet's own size fits.
    int fittedPixelSize() const { return m_fittedPixelSize; }

    // Fits the current text to the current size; also done on resizes and text changes.
    void fitText();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Rebuilds the subclass's style sheet (through setFittedStyleSheet); its box (border, padding)
    // must not depend on the caption's size.
    virtual void applyStyleSheet() = 0;
    // The colour the subclass's sheet gives the text in the button's current state; a shrunk
    // caption is painted in it.
    virtual QColor captionColor() const = 0;
    // The sheet's own font or padding changed: rebuild it and fit again from there.
    void refit();
    // What applyStyleSheet() sets its sheet with, so the style change it causes is known as ours.
    void setFittedStyleSheet(const QString &sheet);

private:
    QRect textRect(bool checked) const;
    QSize textSpace() const;
    bool fitIsStale() const;
    void queueFit();
    void paintCaption(QStylePainter &painter, const QStyleOptionButton &option, const QString &text) const;

    int m_fittedPixelSize = -1;
    QFont m_naturalFont;
    QString m_fittedText;
    // The fitted text as the fit left it (elided when even the smallest size is too large).
    QString m_shownText;
    QSize m_fittedSpace;
    bool m_fitted = false;
    bool m_fitPending = false;
    bool m_settingSheet = false;
};
