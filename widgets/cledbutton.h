#pragma once

#include <QColor>

#include "widgets/cfittedpushbutton.h"

// Flat, checkable LED-style button: grey outline when off, filled with a colour when on.
// The whole look is a style sheet rebuilt whenever one of its parameters changes.
class CLedButton : public CFittedPushButton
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

    // An indicator shows a state that only code sets (the box's, from the last status poll):
    // a click is still reported through clicked() but leaves the LED as it is.
    void setIndicator(bool indicator) { m_indicator = indicator; }
    bool isIndicator() const { return m_indicator; }

    // The state is not known (the link is down): a dashed outline and never lit.
    void setUnknown(bool unknown);
    bool isUnknown() const { return m_unknown; }

    // The box has been asked to change this state and has not reported it yet: an amber outline
    // and caption on an amber-tinted face, neither lit nor unknown, whatever the checked state.
    void setAsked(bool asked);
    bool isAsked() const { return m_asked; }

protected:
    void nextCheckState() override;
    void applyStyleSheet() override;
    QColor captionColor() const override;

private:
    QColor m_checkedBackgroundColor;
    QColor m_checkedTextColor;
    int m_borderRadius;
    int m_fontSize;
    bool m_indicator = false;
    bool m_unknown = false;
    bool m_asked = false;
};
