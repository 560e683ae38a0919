#pragma once

#include <QFont>
#include <QPushButton>
#include <QSize>
#include <QString>

class QStyleOptionButton;

// A push button whose caption shrinks to fit the rectangle its style sheet leaves for the text,
// down to a legible minimum, and is elided beyond that. text() keeps the whole caption.
// The size reaches the painting through the style sheet (a sheet's font-size beats any font set
// on the widget), so subclasses build their sheet with fittedPixelSize() in it.
class CFittedPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CFittedPushButton(QWidget *parent = nullptr);

    // The text as painted (in font()).
    QString shownText() const;
    // The rectangle the style gives the text, in the state the button is in.
    QRect textRect() const;
    // The pixel size fitted into the style sheet, or -1 while the sheet's own size fits.
    int fittedPixelSize() const { return m_fittedPixelSize; }

    // Fits the current text to the current size; also done on resizes and text changes.
    void fitText();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Rebuilds the subclass's style sheet, with fittedPixelSize() when it is not -1.
    virtual void applyStyleSheet() = 0;
    // The sheet's own font or padding changed: rebuild it and fit again from there.
    void refit();

private:
    QRect textRect(bool checked) const;
    QSize textSpace() const;

    int m_fittedPixelSize = -1;
    QFont m_naturalFont;
    QString m_fittedText;
    QSize m_fittedSpace;
    bool m_refitPending = false;
};
