#pragma once

#include <QLabel>

#include "widgets/ctextfitter.h"

// A plain-text label whose caption shrinks to fit its rectangle, down to a legible minimum, and
// is elided beyond that. text() keeps the whole caption; only the painting changes.
class CFittedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CFittedLabel(QWidget *parent = nullptr);
    explicit CFittedLabel(const QString &text, QWidget *parent = nullptr);

    // The text as painted and its font.
    QString shownText() const;
    QFont shownFont() const;
    // Where the text is painted.
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool fitsItsText() const;
    CTextFitter::Result fit() const;
};
