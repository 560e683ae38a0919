#pragma once

#include <QPoint>
#include <QWidget>

// Circular knob; dragging vertically with the left button changes the heading, one degree per pixel.
class CRotationDialWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CRotationDialWidget(QWidget *parent = nullptr);

    int rotation() const { return m_rotation; }
    // Unforced updates are dropped while the operator is dragging. Stored unchanged; does not repaint.
    // True when the shown value changed.
    bool setRotation(int value, bool force);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

signals:
    void onRotationStarted();
    void onRotationChanging(int rotation);
    void onRotationChanged(int rotation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int valueAt(const QPoint &globalPos) const;

    bool m_busy;
    int m_pressValue;
    QPoint m_pressPosition;
    int m_rotation;
};
