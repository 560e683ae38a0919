#pragma once

#include <QColor>
#include <QPushButton>

// Checkable button with curved corners and a radial-gradient face whose lit colour can be chosen.
class CAntennaButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CAntennaButton(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // While the box transmits the checked face turns red.
    void setTransmitLook(bool on);
    bool transmitLook() const { return m_transmitLook; }

signals:
    void onMouseDown();
    void onMouseUp();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    bool m_transmitLook;
};
