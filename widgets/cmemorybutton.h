#pragma once

#include <QPushButton>
#include <QTimer>

class CMemoryButtonSpinEdit;

// Memory-preset button: a click recalls the preset; pressing and holding it opens an
// inline editor over the top of the button.
class CMemoryButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int HoldMilliseconds = 1500;
    static constexpr int EditorHeight = 20;

    explicit CMemoryButton(QWidget *parent = nullptr);

    // How long a press must last to open the editor; HoldMilliseconds unless a test shortens it.
    void setHoldMilliseconds(int ms) { m_holdMs = ms; }

    // A locked button never opens its editor.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

    // Pending: the preset's recall is in progress; the button is disabled and lit white.
    void setPending(bool pending);
    bool isPending() const { return m_pending; }

    // The inline editor, made the first time it is needed (a window has eleven of these buttons,
    // often hidden, and most editors are never opened).
    CMemoryButtonSpinEdit *editor();

signals:
    void onMemoryValueChanged(int value);

private slots:
    void timeout();
    void onSpinBoxLeave();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_locked;
    bool m_pending;
    CMemoryButtonSpinEdit *m_editor;
    QTimer m_holdTimer;
    int m_holdMs = HoldMilliseconds;
};
