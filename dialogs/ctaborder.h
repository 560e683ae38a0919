#pragma once

#include <QList>

class QDialogButtonBox;
class QWidget;

// Tab orders that follow the reading order of a form, whatever order its widgets were made in.
class CTabOrder
{
public:
    // Each widget before the next one.
    static void chain(const QList<QWidget *> &widgets);
    // A button box's buttons as they stand, left to right.
    static QList<QWidget *> buttonsOf(const QDialogButtonBox *box);
};
