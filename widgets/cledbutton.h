#pragma once

#include <QColor>
#include <QPushButton>

// Flat, checkable LED-style button: grey outline when off, filled with a colour when on.
// The whole look is a style sheet rebuilt whenever one of its parameters changes.
class CLedButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CLedButton(QWidget *parent = nullptr);

    void setBorderRadius(int radius);
    int borderRadius() const { return m_borderRadius; }

    // -1 leaves the font size to the widget's font.
    void setFontSize(int size);
    int fontSize() const { return m_fontSize; }

    void setCheckedBackgroundColor(const QColor &color);
    QColor checkedBackgroundColor() const { return m_checkedBackgroundColor; }

    void setCheckedTextColor(const QColor &color);
    QColor checkedTextColor() const { return m_checkedTextColor; }

private:
    void applyStyleSheet();

    QColor m_checkedBackgroundColor;
    QColor m_checkedTextColor;
    int m_borderRadius;
    int m_fontSize;
};
