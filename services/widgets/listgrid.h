#pragma once

#include <QPoint>
#include <QStringList>
#include <QWidget>

class ListGridModel;
class QLabel;
class QMimeData;
class QPrinter;
class QTableView;

// The list grid of the windows: rows of delimited text with a hidden tag per
// row, an optional title above the list, single whole-row selection and a
// printable report. Rows are counted from 0; indices out of range are harmless
// (reads give the empty text, writes do nothing).
class ListGrid : public QWidget
{
    Q_OBJECT

public:
    explicit ListGrid(QWidget* parent = nullptr);

    // Column delimiter within a row text; a line feed unless set.
    void setDelimiter(QChar delimiter);
    QChar delimiter() const;

    // Column headers with their stored widths. One width unit is 15 twips
    // (a pixel at 96 dpi), converted at the screen's logical DPI. The last
    // column also takes any room left over.
    void setColumns(const QStringList& headers, const QList<int>& storedWidths);
    QStringList columnHeaders() const;

    // Title shown above the list; hidden while empty.
    void setListTitle(const QString& title);
    QString listTitle() const;

    void clear();
    // Appends a row with an empty tag and returns its index.
    int addRow(const QString& text);
    // Appends many rows at once; much faster than addRow in a loop.
    void addRows(const QStringList& texts);
    int rowCount() const;
    QString rowText(int row) const;
    void setRowText(int row, const QString& text);
    QString rowTag(int row) const;
    void setRowTag(int row, const QString& tag);
    // The text shown in a cell: the column's piece of the row text.
    QString cellText(int row, int column) const;

    // Marked rows show in bold, on screen and in the report, with the marker
    // before the text of the marker column (e.g. rows not yet saved).
    void setMarker(int column, const QString& marker);
    void setRowMarked(int row, bool marked);
    bool isRowMarked(int row) const;
    // A cell as shown, the marker included.
    QString shownText(int row, int column) const;

    // Rows can be dragged out of this grid (carrying the grid's object name
    // and the row), and rows of other grids dropped onto this one's rows.
    void setDragRows(bool on);
    void setDropRows(bool on);
    // The data a drag of the row carries; the format is kRowMimeType.
    QMimeData* rowMimeData(int row) const;
    static constexpr const char* kRowMimeType = "application/x-dorvanel-listgrid-row";

    // Selected row, -1 when none. Setting -1 clears the selection; setting a
    // row that does not exist changes nothing.
    int selectedIndex() const;
    void setSelectedIndex(int row);
    bool isRowSelected(int row) const;

    void setMousePointer(Qt::CursorShape shape);
    Qt::CursorShape mousePointer() const;

    void setReportTitle(const QString& title);
    QString reportTitle() const { return m_reportTitle; }
    void setReportSubTitle(const QString& subTitle);
    QString reportSubTitle() const { return m_reportSubTitle; }
    // The report's body font size in points (10 unless set; values below 4
    // fall back to 10). Title and headers are drawn relative to it.
    void setReportSetting(int pointSize);
    int reportSetting() const { return m_reportSetting; }
    // Prints title, sub-title, column headers and every row as shown (marked
    // rows in bold, with their marker), with
    // "Seite N von M" at the foot of each page.
    // Returns false when the printer cannot be opened.
    bool printReport(QPrinter* printer) const;

    // The inner view, for the windows' layout and tests; its model is owned by the grid.
    QTableView* view() const { return m_view; }

Q_SIGNALS:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    // Any mouse button pressed over the list, before the selection follows it.
    void mouseDown(Qt::MouseButton button, QPoint globalPos);
    // A key (arrows, Page Up/Down, Home, End, a letter) moved the selection to row.
    void rowSelectedByKey(int row);
    // The menu key or Shift+F10 on the list; globalPos is over the selected row.
    void menuKeyPressed(QPoint globalPos);
    // Enter or Return on the selected row. While something listens to this
    // signal the key stops here; otherwise it goes on to the window, whose
    // default button then takes it.
    void rowActivated(int row);
    // A row of another grid (named by its object name) was dropped on row.
    void rowDropped(int row, const QString& sourceGrid, int sourceRow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ListGridModel* m_model;
    QTableView* m_view;
    QLabel* m_title;
    QList<int> m_storedWidths;
    QString m_reportTitle;
    QString m_reportSubTitle;
    int m_reportSetting = 10;
    bool m_dropRows = false;

    // Handles drags over the list and drops onto it; true when it took the event.
    bool handleRowDrop(QEvent* event);

    void applyColumnWidths();
};
