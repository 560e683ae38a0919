#pragma once

#include <QWidget>

// A row of cells choosing an antenna's rotor: cell 0 ("X") is no rotor, cell k is rotor k - 1.
class CRotorSelectorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CRotorSelectorWidget(QWidget *parent = nullptr);

    int rotorCount() const { return m_rotorCount; }
    void setRotorCount(int count);

    // -1 means no rotor.
    int currentIndex() const { return m_selectedCell - 1; }
    // No range check; emits nothing.
    void setCurrentIndex(int index);

signals:
    void onCurrentIndexChanged(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_rotorCount;
    int m_cellSize;
    int m_selectedCell;
};
