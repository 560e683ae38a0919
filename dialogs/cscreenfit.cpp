/*
 * Bounds a dialog to the free area of its screen. fitLayout() takes that area from room() and
 * compares it with the least size the dialog's layout allows; only if that is too large does
 * scrollInPlace() wrap the contents. Nothing is stored between calls: an earlier scroll area is
 * recognised from the contents' parents.
 */
#include "dialogs/cscreenfit.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>

QRect CScreenFit::room(const QWidget *dialog)
{
    const QWidget *parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QScreen *screen = parent ? parent->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect();
    // The dialog's own frame where the platform knows it already, else the one its parent has.
    QMargins frame = dialog->windowHandle() ? dialog->windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && parent && parent->isVisible()) {
        const QRect outer = parent->frameGeometry();
        const QRect inner = parent->geometry();
        // With the outer top at 100 and the inner top at 130, the top margin is 30.
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    return screen->availableGeometry() - frame;
}

QScrollArea *CScreenFit::scrollInPlace(QWidget *contents)
{
    QWidget *parent = contents->parentWidget();
    auto *box = parent ? qobject_cast<QBoxLayout *>(parent->layout()) : nullptr;
    const int at = box ? box->indexOf(contents) : -1;
    if (at < 0)
        return nullptr;
    const int stretch = box->stretch(at);
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(contents->objectName() + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Inserting first moves the contents to at + 1; removeWidget() finds them by pointer, so the
    // shift does no harm.
    box->insertWidget(at, scroll, stretch);
    box->removeWidget(contents);
    scroll->setWidget(contents);
    return scroll;
}

QScrollArea *CScreenFit::fitLayout(QDialog *dialog, QWidget *contents)
{
    const QRect area = room(dialog);
    if (area.isEmpty() || !dialog->layout())
        return nullptr;
    QScrollArea *scroll = nullptr;
    dialog->layout()->activate();
    const QSize least = dialog->minimumSizeHint();
    if (least.width() > area.width() || least.height() > area.height()) {
        // Contents already wrapped have the viewport as parent and the scroll area as grandparent.
        scroll = qobject_cast<QScrollArea *>(contents->parentWidget() ? contents->parentWidget()->parentWidget()
                                                                      : nullptr);
        if (!scroll)
            scroll = scrollInPlace(contents);
        dialog->layout()->activate();
    }
    // In an area of 1024x700 a dialog of 900x800 becomes 900x700.
    dialog->setMaximumSize(area.size());
    dialog->resize(dialog->size().boundedTo(area.size()));
    return scroll;
}
