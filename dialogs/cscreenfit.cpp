#include "dialogs/cscreenfit.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

QRect CScreenFit::room(const QWidget *dialog)
{
    const QWidget *parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QScreen *screen = parent ? parent->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect();
    QRect area = screen->availableGeometry();
    if (parent && parent->isVisible()) {
        const QRect frame = parent->frameGeometry();
        const QRect inner = parent->geometry();
        area.adjust(inner.left() - frame.left(), inner.top() - frame.top(), inner.right() - frame.right(),
                    inner.bottom() - frame.bottom());
    }
    return area;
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
        scroll = qobject_cast<QScrollArea *>(contents->parentWidget() ? contents->parentWidget()->parentWidget()
                                                                      : nullptr);
        if (!scroll)
            scroll = scrollInPlace(contents);
        dialog->layout()->activate();
    }
    dialog->setMaximumSize(area.size());
    dialog->resize(dialog->size().boundedTo(area.size()));
    return scroll;
}
