/*
 * Holds the list grid's rows as one delimited text each and serves them to Qt views as a table.
 * Rows come in through addRow and addRows and change through the setters, each wrapped in the
 * model's insert, reset or dataChanged notification. data() gets display text from shownText,
 * which splits the row text only when asked (cellText) and puts the marker before the marker
 * column of marked rows. Drags carry the grid name and the first dragged row.
 */
#include "listgridmodel.h"

#include <QFont>
#include <QMimeData>

#include <algorithm>

ListGridModel::ListGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int ListGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has rows, so any valid parent reports none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ListGridModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // A list without headers still shows its rows whole in one column.
    return m_headers.isEmpty() ? 1 : int(m_headers.size());
}

QVariant ListGridModel::data(const QModelIndex& index, int role) const
{
    // An index may point past m_rows after a clear or reset; it yields an empty variant instead of
    // a read out of range.
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    if (role == Qt::DisplayRole)
        return shownText(index.row(), index.column());
    // Only the font role depends on the marked flag; unmarked rows return nothing and keep the
    // view's font.
    if (role == Qt::FontRole && m_rows.at(index.row()).marked) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

QVariant ListGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= m_headers.size())
        return {};
    return m_headers.at(section);
}

Qt::ItemFlags ListGridModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Rows become draggable only after setDragRows(true, ...), and the root index never does.
    return m_dragRows && index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList ListGridModel::mimeTypes() const
{
    return {QStringLiteral("application/x-dorvanel-listgrid-row")};
}

QMimeData* ListGridModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first index's row is sent, however many cells are dragged; the new object goes to
    // the caller, as Qt views expect of mimeData.
    if (indexes.isEmpty() || !isValidRow(indexes.first().row()))
        return nullptr;
    auto* data = new QMimeData;
    data->setData(mimeTypes().first(),
                  m_gridName.toUtf8() + '\n' + QByteArray::number(indexes.first().row()));
    return data;
}

void ListGridModel::setDragRows(bool on, const QString& gridName)
{
    m_dragRows = on;
    m_gridName = gridName;
}

void ListGridModel::setDelimiter(QChar delimiter)
{
    if (delimiter == m_delimiter)
        return;
    m_delimiter = delimiter;
    // With no rows, index(rowCount() - 1, ...) would be invalid, so no signal is sent; otherwise
    // every cell is reported, since the split may move.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ListGridModel::setHeaders(const QStringList& headers)
{
    // A reset rather than dataChanged, because the header count sets columnCount and views must
    // rebuild their columns.
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void ListGridModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int ListGridModel::addRow(const QString& text)
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append({text, {}, false});
    endInsertRows();
    return row;
}

void ListGridModel::addRows(const QStringList& texts)
{
    if (texts.isEmpty())
        return;
    const int first = int(m_rows.size());
    // One notification covers the batch: adding 3 rows to 5 announces rows 5 to 7.
    beginInsertRows({}, first, first + int(texts.size()) - 1);
    const qsizetype needed = first + texts.size();
    // Capacity at least doubles, so repeated small batches do not reallocate on each call.
    if (m_rows.capacity() < needed)
        m_rows.reserve(std::max(needed, 2 * m_rows.capacity()));
    for (const QString& text : texts)
        m_rows.append({text, {}, false});
    endInsertRows();
}

QString ListGridModel::rowText(int row) const
{
    return isValidRow(row) ? m_rows.at(row).text : QString();
}

void ListGridModel::setRowText(int row, const QString& text)
{
    if (!isValidRow(row))
        return;
    m_rows[row].text = text;
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QString ListGridModel::rowTag(int row) const
{
    return isValidRow(row) ? m_rows.at(row).tag : QString();
}

void ListGridModel::setRowTag(int row, const QString& tag)
{
    // No signal here: data() never returns the tag, so views have nothing to refresh.
    if (isValidRow(row))
        m_rows[row].tag = tag;
}

QString ListGridModel::cellText(int row, int column) const
{
    if (!isValidRow(row) || column < 0)
        return {};
    const QString& text = m_rows.at(row).text;
    if (m_headers.isEmpty())
        return text;
    // Skips one delimiter per earlier column. With headers set and text "a\nb\nc", column 1 starts
    // at 2 and ends at the delimiter at 3, giving "b"; column 3 finds no third delimiter and
    // returns empty.
    qsizetype start = 0;
    for (int piece = 0; piece < column; ++piece) {
        const qsizetype next = text.indexOf(m_delimiter, start);
        if (next < 0)
            return {};
        start = next + 1;
    }
    const qsizetype end = text.indexOf(m_delimiter, start);
    // Without a closing delimiter the piece runs to the end of the text.
    return text.mid(start, end < 0 ? -1 : end - start);
}

void ListGridModel::setMarker(int column, const QString& marker)
{
    // Sends no notification; a column of -1, the default, matches no cell.
    m_markerColumn = column;
    m_marker = marker;
}

void ListGridModel::setRowMarked(int row, bool marked)
{
    if (!isValidRow(row) || m_rows.at(row).marked == marked)
        return;
    m_rows[row].marked = marked;
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QString ListGridModel::shownText(int row, int column) const
{
    if (column == m_markerColumn && isRowMarked(row))
        return m_marker + cellText(row, column);
    return cellText(row, column);
}
