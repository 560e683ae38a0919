#pragma once

#include <QApplication>
#include <QHash>
#include <QStringList>
#include <QWidget>

// Records the paint events of a widget and of everything in it, from its making to its end: which
// widgets were painted ("ClassName objectName", in order) and how often each.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *root) : m_root(root) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    QStringList painted() const { return m_painted; }
    int count(const QWidget *widget) const { return m_counts.value(widget); }
    template <typename Widget> QList<int> counts(const QList<Widget *> &widgets) const
    {
        QList<int> result;
        for (const Widget *w : widgets)
            result.append(count(w));
        return result;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && (widget == m_root || m_root->isAncestorOf(widget))) {
            ++m_counts[widget];
            m_painted << QString::fromLatin1(widget->metaObject()->className()) + ' ' + widget->objectName();
        }
        return false;
    }

private:
    QWidget *m_root;
    QHash<const QWidget *, int> m_counts;
    QStringList m_painted;
};
