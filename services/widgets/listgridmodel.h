#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// Rows of the list grid: each row is one text whose columns are separated by
// the delimiter, plus a hidden tag. Columns are split only when a cell is
// shown, so filling the model costs one append per row.
class ListGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ListGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The row of the first index, with the grid's name: "name\nrow".
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    void setDragRows(bool on, const QString& gridName);

    void setDelimiter(QChar delimiter);
    QChar delimiter() const { return m_delimiter; }
    void setHeaders(const QStringList& headers);
    QStringList headers() const { return m_headers; }

    void clear();
    int addRow(const QString& text);
    void addRows(const QStringList& texts);

    bool isValidRow(int row) const { return row >= 0 && row < m_rows.size(); }
    QString rowText(int row) const;
    void setRowText(int row, const QString& text);
    QString rowTag(int row) const;
    void setRowTag(int row, const QString& tag);

    // The text shown in the column: the column-th piece of the row text
    // (counted from 0); empty when the row has fewer pieces.
    QString cellText(int row, int column) const;

    // Marked rows show in bold, with the marker before the text of the marker column.
    void setMarker(int column, const QString& marker);
    bool isRowMarked(int row) const { return isValidRow(row) && m_rows.at(row).marked; }
    void setRowMarked(int row, bool marked);
    // The cell as shown: the cell text, after the marker in a marked row's marker column.
    QString shownText(int row, int column) const;

private:
    struct Row {
        QString text;
        QString tag;
        bool marked = false;
    };

    QList<Row> m_rows;
    QStringList m_headers;
    QChar m_delimiter = QLatin1Char('\n');
    int m_markerColumn = -1;
    bool m_dragRows = false;
    QString m_gridName;
    QString m_marker;
};
