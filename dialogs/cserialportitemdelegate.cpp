#include "dialogs/cserialportitemdelegate.h"

#include <QApplication>
#include <QPainter>

namespace {
const int Gap = 16;
const int Margin = 4;
} // namespace

CSerialPortItemDelegate::CSerialPortItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QStringList CSerialPortItemDelegate::columnTexts(const QModelIndex &index)
{
    return {index.data(Qt::DisplayRole).toString(), index.data(DescriptionRole).toString(),
            index.data(SerialNumberRole).toString()};
}

void CSerialPortItemDelegate::fitColumns(const QAbstractItemModel *model, const QFontMetrics &metrics)
{
    m_widths = QVector<int>(3, 0);
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QStringList texts = columnTexts(model->index(row, 0));
        for (int c = 0; c < texts.size(); ++c)
            m_widths[c] = qMax(m_widths[c], metrics.horizontalAdvance(texts.at(c)));
    }
}

int CSerialPortItemDelegate::rowWidth() const
{
    int width = 2 * Margin;
    for (int w : m_widths)
        width += w > 0 ? w + Gap : 0;
    return width;
}

QRect CSerialPortItemDelegate::columnRect(const QRect &row, int column) const
{
    // A long by-id name gives up width first (it is elided in the middle), down to 40 % of the row,
    // so that the details stay in view.
    QVector<int> widths = m_widths;
    const int available = row.width() - 2 * Margin;
    const int over = rowWidth() - 2 * Margin - available;
    if (over > 0 && !widths.isEmpty())
        widths[0] = qMax(available * 2 / 5, widths[0] - over);
    int x = row.left() + Margin;
    for (int c = 0; c < column && c < widths.size(); ++c)
        x += widths.at(c) > 0 ? widths.at(c) + Gap : 0;
    const int right = row.right() - Margin;
    const int width = column + 1 < widths.size() ? widths.value(column) : right - x;
    return QRect(x, row.top(), qMax(0, qMin(width, right - x)), row.height());
}

void CSerialPortItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // background, selection, focus

    const bool selected = opt.state & QStyle::State_Selected;
    const QStringList texts = columnTexts(index);
    painter->save();
    painter->setFont(opt.font);
    for (int c = 0; c < texts.size(); ++c) {
        const QRect rect = columnRect(opt.rect, c);
        QColor colour = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (c > 0 && !selected)
            colour.setAlphaF(0.7); // the details stand back from the name
        painter->setPen(colour);
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                          opt.fontMetrics.elidedText(texts.at(c), Qt::ElideMiddle, rect.width()));
    }
    painter->restore();
}

QSize CSerialPortItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // No width of its own: the columns share the row the list gives, rather than scroll sideways.
    return QSize(1, QStyledItemDelegate::sizeHint(option, index).height());
}
