#pragma once

#include <QSpinBox>

// Inline number editor of a memory button; it hides itself on Return, Enter or focus loss.
class CMemoryButtonSpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit CMemoryButtonSpinEdit(QWidget *parent = nullptr);

signals:
    void onLeave();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
