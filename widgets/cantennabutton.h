#pragma once

#include <QColor>

#include "widgets/cfittedpushbutton.h"

// Checkable button with curved corners and a radial-gradient face whose lit colour can be chosen.
class CAntennaButton : public CFittedPushButton
{
    Q_OBJECT

public:
    explicit CAntennaButton(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // While the box transmits the checked face turns red.
    void setTransmitLook(bool on);
    bool transmitLook() const { return m_transmitLook; }

    // Nobody knows the box's state (the link is down): a dark face with a dashed outline, never
    // lit, whatever the checked state says.
    void setUnknown(bool unknown);
    bool isUnknown() const { return m_unknown; }

    // The box has been asked for this antenna or radio and has not reported it yet: an amber
    // outline and caption on a dark amber face, neither lit nor unknown, whatever the checked
    // state; it wins over the unknown look (a press made before the box's first status).
    void setAsked(bool asked);
    bool isAsked() const { return m_asked; }

signals:
    void onMouseDown();
    void onMouseUp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void applyStyleSheet() override;
    QColor captionColor() const override;

private:
    QColor m_color;
    bool m_transmitLook;
    bool m_unknown = false;
    bool m_asked = false;
    // The lit colour of the sheet in use; invalid while the red sheet is.
    QColor m_face;
};
