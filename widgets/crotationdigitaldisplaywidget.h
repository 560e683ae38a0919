#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

// Black panel showing a heading as three seven-segment digits; the mouse wheel changes it.
class CRotationDigitalDisplayWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int WheelSettleMilliseconds = 1000;

    explicit CRotationDigitalDisplayWidget(QWidget *parent = nullptr);

    // The family of the seven-segment font from the resources; empty if it cannot be loaded.
    static QString digitalFontFamily();

    int rotation() const { return m_rotation; }
    // Unforced updates are dropped while the operator is changing the value. Does not repaint.
    // True when the shown value changed.
    bool setRotation(int value, bool force);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // A locked display ignores the wheel.
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked);

signals:
    void onRotationStarted();
    void onRotationChanging(int rotation);
    void onRotationChanged(int rotation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void onWheelTimerCheck();

private:
    enum MouseMode { MouseNone = 0, MouseLeft = 1, MouseMiddle = 4 };

    int m_pressValue;
    QPoint m_pressPosition;
    int m_rotation;
    bool m_selected;
    bool m_busy;
    QTimer m_wheelTimer;
    int m_mouseMode;
    bool m_locked;
};
