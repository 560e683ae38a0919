#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QAction;
class QDialog;
class QMenu;
class CMainWindow;

// The window's Help menu: "Keyboard shortcuts", every key of the window as it stands for the model
// in use (read from the window's own shortcuts, so the list cannot drift from them), and "About":
// the version, the Qt version and the directories of the settings and the log in use. Both open as
// windows of their own, not modal, with selectable text: the keys still work while one is open.
class CHelpMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the menu to the window's menu bar; a window without one (a model without dialogs) gets none.
    explicit CHelpMenu(CMainWindow *window);

    QMenu *menu() const { return m_menu; }
    QAction *shortcutsAction() const { return m_shortcutsAction; }
    QAction *aboutAction() const { return m_aboutAction; }

    // Key and what it does, in the order the list shows them.
    QList<QPair<QString, QString>> shortcuts() const;
    QString aboutText() const;

    void showShortcuts();
    void showAbout();

private:
    QDialog *textWindow(const QString &objectName, const QString &title, const QString &html);

    CMainWindow *m_window;
    QMenu *m_menu = nullptr;
    QAction *m_shortcutsAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QPointer<QDialog> m_shortcutsWindow;
    QPointer<QDialog> m_aboutWindow;
};
