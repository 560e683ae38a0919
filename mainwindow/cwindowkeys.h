#pragma once

class QAction;
class QWidget;

// The window's keys wherever the operator is in the program: its shortcuts and keyed actions work
// from every window of it, the non-modal band following dialog included, not only from the window.
// A modal dialog still holds the shortcuts back (no antenna is switched from inside the label
// editor); Ctrl+Q ends the program from there too.
class CWindowKeys
{
public:
    static void reachEveryWindow(QWidget *window);
    // Qt holds back every key of a window a modal dialog blocks, the window's own Quit action
    // included: `quit` goes onto each modal dialog of `window` as the dialog shows.
    static void quitFromModalDialogs(QWidget *window, QAction *quit);
};
