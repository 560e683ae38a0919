#include "dialogs/cserialportitemdelegate.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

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

void CSerialPortItemDelegate::fitColumns(const QAbstractItemModel *model, const QFont &font)
{
    // The exact advance, rounded up: elision compares the fractional width, and a column cut to the
    // rounded one elides what is a fraction wider ("ttyS0" as "t…0").
    const QFontMetricsF exact(font);
    m_widths = QVector<int>(3, 0);
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QStringList texts = columnTexts(model->index(row, 0));
        for (int c = 0; c < texts.size(); ++c)
            m_widths[c] = qMax(m_widths[c], int(std::ceil(exact.horizontalAdvance(texts.at(c)))));
    }
}

int CSerialPortItemDelegate::rowWidth() const
{
    int width = 2 * Margin;
    for (int w : m_widths)
        width += w > 0 ? w + Gap : 0;
    return width;
}

QRect CSerialPortItemDelegate::columnRect(const QRect &row, int column, int nameWidth) const
{
    // The name is what the operator picks and types elsewhere: it is never cut. The names share a
    // column as wide as the widest one while the details still fit beside it; otherwise the column
    // keeps to 40 % of the row, a longer name (a by-id path) pushes its own details along, and the
    // details give up their width (elided) first.
    const int available = row.width() - 2 * Margin;
    int nameColumn = m_widths.value(0);
    if (rowWidth() - 2 * Margin > available)
        nameColumn = qMin(nameColumn, available * 2 / 5);
    const int left = row.left() + Margin;
    const int right = row.right() - Margin;
    const int name = qMax(nameColumn, nameWidth);
    if (column == 0)
        return QRect(left, row.top(), name, row.height());
    int x = left + name + Gap;
    for (int c = 1; c < column && c < m_widths.size(); ++c)
        x += m_widths.at(c) > 0 ? m_widths.at(c) + Gap : 0;
    const int width = column + 1 < m_widths.size() ? m_widths.value(column) : right - x;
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
    const int nameWidth = int(std::ceil(QFontMetricsF(opt.font).horizontalAdvance(texts.value(0))));
    painter->save();
    painter->setFont(opt.font);
    for (int c = 0; c < texts.size(); ++c) {
        const QRect rect = columnRect(opt.rect, c, nameWidth);
        QColor colour = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (c > 0 && !selected)
            colour.setAlphaF(0.7); // the details stand back from the name
        painter->setPen(colour);
        const QString text =
            c == 0 ? texts.at(c) : opt.fontMetrics.elidedText(texts.at(c), Qt::ElideMiddle, rect.width());
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, text);
    }
    painter->restore();
}

QSize CSerialPortItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // As wide as the names: the details share what the row has beyond them, and a list narrower
    // than a name scrolls sideways rather than cut it.
    return QSize(2 * Margin + m_widths.value(0), QStyledItemDelegate::sizeHint(option, index).height());
}
