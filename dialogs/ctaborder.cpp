/*
 * Links widgets into a keyboard focus order, pair by pair, and lists a button box's buttons in
 * displayed order for use in such a chain.
 */
#include "dialogs/ctaborder.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLayout>
#include <QWidget>

void CTabOrder::chain(const QList<QWidget *> &widgets)
{
    for (int i = 0; i + 1 < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i), widgets.at(i + 1));
}

QList<QWidget *> CTabOrder::buttonsOf(const QDialogButtonBox *box)
{
    QList<QWidget *> buttons;
    // The box's layout holds its buttons in the order the platform shows them.
    if (const QLayout *layout = box->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            // Spacers in the layout have no widget, so the cast gives null and skips them.
            if (auto *button = qobject_cast<QAbstractButton *>(layout->itemAt(i)->widget()))
                buttons << button;
        }
    }
    if (buttons.isEmpty()) {
        for (QAbstractButton *button : box->buttons())
            buttons << button;
    }
    return buttons;
}
