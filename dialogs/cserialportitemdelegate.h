#pragma once

#include <QStyledItemDelegate>
#include <QVector>

// Paints a port row of the chooser in columns: the name the operator picks, then what the system
// says about the port (description, serial number), each column as wide as its widest entry. The
// name is never elided; the details are when the row is short of room.
class CSerialPortItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role { DescriptionRole = Qt::UserRole + 1, SerialNumberRole };

    explicit CSerialPortItemDelegate(QObject *parent = nullptr);

    // The texts of a row's columns, in order.
    static QStringList columnTexts(const QModelIndex &index);
    // Makes each column as wide as its widest entry in the model.
    void fitColumns(const QAbstractItemModel *model, const QFont &font);
    int rowWidth() const;
    // A column's place in a row whose name is `nameWidth` wide (its exact advance, rounded up).
    QRect columnRect(const QRect &row, int column, int nameWidth = 0) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QVector<int> m_widths;
};
