#pragma once

#include <QColor>
#include <QWidget>

// A colour swatch; a click opens a colour dialog and a chosen colour is announced.
class CColorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CColorWidget(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Stores and repaints; emits nothing.
    void setColor(const QColor &color);

signals:
    void onColorChanged(QColor color);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
