#pragma once

#include <QStyledItemDelegate>
#include <QVector>

// Paints a port row of the chooser in columns: the name the operator picks, then what the system
// says about the port (description, serial number), each column as wide as its widest entry.
class CSerialPortItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum Role { DescriptionRole = Qt::UserRole + 1, SerialNumberRole };

    explicit CSerialPortItemDelegate(QObject *parent = nullptr);

    // The texts of a row's columns, in order.
    static QStringList columnTexts(const QModelIndex &index);
    // Makes each column as wide as its widest entry in the model.
    void fitColumns(const QAbstractItemModel *model, const QFontMetrics &metrics);
    int rowWidth() const;
    QRect columnRect(const QRect &row, int column) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QVector<int> m_widths;
};
