/*
 * Exercises ListGrid, a table widget that keeps one text per row and splits it at a delimiter into
 * columns, along with a tag, a mark and a selection per row. Most tests build a grid with the
 * three document columns through fill. They then check the row API against what the view's model
 * shows, so stored row text and shown cells are compared side by side. Each data-driven test reads
 * the rows of its _data slot with QFETCH. Later tests show the grid and drive it with mouse, key,
 * drag-and-drop and help events, first waiting for the window to be exposed or active.
 */
#include "tst_listgrid.h"
#include "findchild.h"

#include "listgrid.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace
{
// The delimiter a new grid starts with, as newGridIsEmpty checks; most data rows are split on it.
const QChar LineFeed = QLatin1Char('\n');

// The headers fill sets up; clearRemovesRowsAndSelection compares against them to show that clear
// keeps the columns.
QStringList documentHeaders()
{
    return {QStringLiteral("Beleg"), QStringLiteral("Datum"), QStringLiteral("LKW")};
}

// A grid with the document list's columns and the given rows.
void fill(ListGrid& grid, const QStringList& rows)
{
    // Three widths for three headers; columnsSplitAtDelimiter expects exactly three model columns
    // from this.
    grid.setColumns(documentHeaders(), {100, 75, 150});
    grid.addRows(rows);
}

// Centre of a row's first cell in viewport coordinates, where mouse, drop and tool tip events are
// aimed; every caller shows and sizes the grid first so the rectangle has a real position.
QPoint rowCentre(ListGrid& grid, int row)
{
    QTableView* view = grid.view();
    return view->visualRect(view->model()->index(row, 0)).center();
}
} // namespace

// -1 stands for "no row selected" throughout these tests.
void TestListGrid::newGridIsEmpty()
{
    ListGrid grid;
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.selectedIndex(), -1);
    QCOMPARE(grid.delimiter(), LineFeed);
}

// addRow returns the new row's index, starting at 0 and growing by one; setting one row's tag must
// leave its own text and the other row's tag untouched.
void TestListGrid::addedRowsKeepTextAndGetEmptyTags()
{
    ListGrid grid;
    QCOMPARE(grid.addRow(QStringLiteral("a")), 0);
    QCOMPARE(grid.addRow(QStringLiteral("b")), 1);
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.rowText(1), QStringLiteral("b"));
    QVERIFY(grid.rowTag(0).isEmpty());
    QVERIFY(grid.rowTag(1).isEmpty());

    grid.setRowTag(1, QStringLiteral("L"));
    QCOMPARE(grid.rowTag(1), QStringLiteral("L"));
    QVERIFY(grid.rowTag(0).isEmpty());
    QCOMPARE(grid.rowText(1), QStringLiteral("b"));
}

// Rows added singly keep their text and tags when addRows appends more; an empty list adds
// nothing, so the next addRow still returns 3.
void TestListGrid::addRowsAppendsAfterExistingRows()
{
    ListGrid grid;
    grid.addRow(QStringLiteral("erste"));
    grid.setRowTag(0, QStringLiteral("K1"));
    grid.addRows({QStringLiteral("zweite"), QStringLiteral("dritte")});
    grid.addRows({});
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(grid.rowText(0), QStringLiteral("erste"));
    QCOMPARE(grid.rowTag(0), QStringLiteral("K1"));
    QCOMPARE(grid.rowText(2), QStringLiteral("dritte"));
    QVERIFY(grid.rowTag(2).isEmpty());
    QCOMPARE(grid.addRow(QStringLiteral("vierte")), 3);
}

// clear drops rows, tags and selection but keeps the columns set up by fill.
void TestListGrid::clearRemovesRowsAndSelection()
{
    ListGrid grid;
    fill(grid, {QStringLiteral("a"), QStringLiteral("b")});
    grid.setRowTag(1, QStringLiteral("K"));
    grid.setSelectedIndex(1);
    grid.clear();
    QCOMPARE(grid.rowCount(), 0);
    QCOMPARE(grid.selectedIndex(), -1);
    // A row added later at the same index starts without the old tag.
    grid.addRows({QStringLiteral("x"), QStringLiteral("y")});
    QVERIFY(grid.rowTag(1).isEmpty());
    QCOMPARE(grid.columnHeaders(), documentHeaders());
}

// Texts that must come back unchanged from rowText however they split: trailing and extra
// delimiters, empty text, surrounding blanks, non-ASCII letters, and a line feed that is not the
// grid's delimiter.
void TestListGrid::rowTextRoundTrip_data()
{
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QString>("text");
    QTest::newRow("document row") << LineFeed << QStringLiteral("LS  00004711\n01.03.2009\nLKW 7");
    QTest::newRow("trailing delimiters") << LineFeed << QStringLiteral("a\n\n");
    QTest::newRow("empty") << LineFeed << QString();
    QTest::newRow("blanks kept") << LineFeed << QStringLiteral("  x  ");
    QTest::newRow("more pieces than columns") << LineFeed << QStringLiteral("1\n2\n3\n4\n5");
    QTest::newRow("umlauts") << LineFeed << QStringLiteral("Müller\nÄ\nß");
    QTest::newRow("server row") << QChar(u';') << QStringLiteral("3;Zentrale;Nord");
    QTest::newRow("other delimiter kept") << QChar(u';') << QStringLiteral("3\nZentrale");
}

void TestListGrid::rowTextRoundTrip()
{
    QFETCH(QChar, delimiter);
    QFETCH(QString, text);
    ListGrid grid;
    grid.setDelimiter(delimiter);
    // The placeholder row puts the added row at index 1 and lets setRowText be checked on a row
    // that already held other text.
    fill(grid, {QStringLiteral("davor")});
    grid.addRow(text);
    QCOMPARE(grid.rowText(1), text);
    grid.setRowText(0, text);
    QCOMPARE(grid.rowText(0), text);
}

// Each row gives a delimiter, the row text and the three cells the model must show. Missing pieces
// show empty, pieces past the third column stay out of view, and only the grid's own delimiter
// splits. For example "12;Zentrale Nord" with ';' shows "12", "Zentrale Nord" and an empty third
// cell.
void TestListGrid::columnsSplitAtDelimiter_data()
{
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("three columns")
        << LineFeed << QStringLiteral("LS  00004711\n01.03.2009\nLKW 7")
        << QStringList{QStringLiteral("LS  00004711"), QStringLiteral("01.03.2009"),
                       QStringLiteral("LKW 7")};
    QTest::newRow("missing column empty")
        << LineFeed << QStringLiteral("BV  00000001\n02.03.2009")
        << QStringList{QStringLiteral("BV  00000001"), QStringLiteral("02.03.2009"), QString()};
    QTest::newRow("empty middle column")
        << LineFeed << QStringLiteral("a\n\nc")
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")};
    QTest::newRow("extra pieces not shown")
        << LineFeed << QStringLiteral("a\nb\nc\nd")
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("empty row") << LineFeed << QString()
                               << QStringList{QString(), QString(), QString()};
    QTest::newRow("semicolon not split by line feed")
        << LineFeed << QStringLiteral("1;Zentrale")
        << QStringList{QStringLiteral("1;Zentrale"), QString(), QString()};
    QTest::newRow("server list delimiter")
        << QChar(u';') << QStringLiteral("12;Zentrale Nord")
        << QStringList{QStringLiteral("12"), QStringLiteral("Zentrale Nord"), QString()};
}

void TestListGrid::columnsSplitAtDelimiter()
{
    QFETCH(QChar, delimiter);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    ListGrid grid;
    grid.setDelimiter(delimiter);
    fill(grid, {text});
    // The model's data and cellText must agree cell by cell; the header check shows that splitting
    // rows leaves the headers alone.
    const QAbstractItemModel* model = grid.view()->model();
    QCOMPARE(model->columnCount(), 3);
    for (int column = 0; column < shown.size(); ++column) {
        QCOMPARE(model->index(0, column).data().toString(), shown.at(column));
        QCOMPARE(grid.cellText(0, column), shown.at(column));
    }
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Datum"));
}

// Bad indices for a two-row grid: -1, one past the last row, and one far beyond it.
void TestListGrid::outOfRangeIsHarmless_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("minus one") << -1;
    QTest::newRow("just past the end") << 2;
    QTest::newRow("far out") << 100000;
}

// Every setter given a bad row must do nothing and every getter must return an empty or false
// value, while rows 0 and 1 keep their text, tags and marks.
void TestListGrid::outOfRangeIsHarmless()
{
    QFETCH(int, row);
    ListGrid grid;
    fill(grid, {QStringLiteral("a"), QStringLiteral("b")});
    grid.setRowText(row, QStringLiteral("x"));
    grid.setRowTag(row, QStringLiteral("T"));
    grid.setRowMarked(row, true);
    QVERIFY(!grid.isRowMarked(row));
    QVERIFY(!grid.isRowMarked(0) && !grid.isRowMarked(1));
    QVERIFY(grid.rowText(row).isEmpty());
    QVERIFY(grid.rowTag(row).isEmpty());
    QVERIFY(!grid.isRowSelected(row));
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.rowText(0), QStringLiteral("a"));
    QCOMPARE(grid.rowText(1), QStringLiteral("b"));
    QVERIFY(grid.rowTag(0).isEmpty() && grid.rowTag(1).isEmpty());
}

// Columns: row count, the indices passed to setSelectedIndex in turn, and the expected
// selectedIndex. Only -1 clears; any other out-of-range index is ignored and keeps the previous
// selection, so 1 then 3 on three rows leaves 1. On an empty list, selecting 0 leaves -1.
void TestListGrid::selection_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("select");
    QTest::addColumn<int>("expected");
    QTest::newRow("row 0 of an empty list") << 0 << QList<int>{0} << -1;
    QTest::newRow("first row") << 3 << QList<int>{0} << 0;
    QTest::newRow("last row") << 3 << QList<int>{2} << 2;
    QTest::newRow("moves on") << 3 << QList<int>{0, 1} << 1;
    QTest::newRow("minus one clears") << 3 << QList<int>{1, -1} << -1;
    QTest::newRow("past the end keeps selection") << 3 << QList<int>{1, 3} << 1;
    QTest::newRow("below minus one keeps selection") << 3 << QList<int>{2, -5} << 2;
}

void TestListGrid::selection()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, select);
    QFETCH(int, expected);
    ListGrid grid;
    for (int i = 0; i < rows; ++i)
        grid.addRow(QString::number(i));
    for (int row : select)
        grid.setSelectedIndex(row);
    QCOMPARE(grid.selectedIndex(), expected);
    // isRowSelected must agree with selectedIndex, so at most one row reports itself selected.
    for (int i = 0; i < rows; ++i)
        QCOMPARE(grid.isRowSelected(i), i == expected);
}

// Changing a row's text must refresh its shown cells without dropping the selection on that row.
void TestListGrid::setRowTextUpdatesShownColumns()
{
    ListGrid grid;
    fill(grid, {QStringLiteral("LS  00000001\n01.03.2009\nalt")});
    grid.setSelectedIndex(0);
    grid.setRowText(0, QStringLiteral("LS  00000001\n01.03.2009\nneu"));
    QCOMPARE(grid.view()->model()->index(0, 2).data().toString(), QStringLiteral("neu"));
    QCOMPARE(grid.selectedIndex(), 0);
}

// A marked row is bold in every column and shows the marker before the text of
// the marker column only; the row text and the cell texts stay as they are.
void TestListGrid::markedRowsShowBoldWithMarker()
{
    ListGrid grid;
    fill(grid,
         {QStringLiteral("LS  00000001\n01.03.2009\nMAN"), QStringLiteral("LS  00000002\n\n")});
    // Column 2 becomes the marker column, so only that cell gets the "* " prefix on marked rows.
    grid.setMarker(2, QStringLiteral("* "));
    grid.setRowMarked(0, true);
    grid.setRowMarked(1, true);
    // Marking and then unmarking row 1 checks that setRowMarked(false) removes the bold font
    // again.
    grid.setRowMarked(1, false);
    const QAbstractItemModel* model = grid.view()->model();
    const QStringList shown{QStringLiteral("LS  00000001"), QStringLiteral("01.03.2009"),
                            QStringLiteral("* MAN")};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(model->index(0, column).data().toString(), shown.at(column));
        QCOMPARE(grid.shownText(0, column), shown.at(column));
        QVERIFY(model->index(0, column).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!model->index(1, column).data(Qt::FontRole).value<QFont>().bold());
    }
    QCOMPARE(grid.cellText(0, 2), QStringLiteral("MAN"));
    QCOMPARE(grid.rowText(0), QStringLiteral("LS  00000001\n01.03.2009\nMAN"));
    // Row 1 splits into "LS  00000002", "" and "" and is unmarked, so its third shown text is
    // empty.
    QCOMPARE(grid.shownText(1, 2), QString());
    QVERIFY(grid.isRowMarked(0) && !grid.isRowMarked(1));
    // A new list starts unmarked.
    grid.clear();
    grid.addRow(QStringLiteral("LS  00000003\n\nX"));
    QVERIFY(!grid.isRowMarked(0));
    QCOMPARE(grid.shownText(0, 2), QStringLiteral("X"));
}

// Only "onto a row" expects a report: {1, 2} means target row 1 received row 2 of grid a. Dropping
// below the rows, with drops off, or from b onto itself reports nothing.
void TestListGrid::rowsDropOntoAnotherGrid_data()
{
    QTest::addColumn<QString>("from");       // the grid dragged from
    QTest::addColumn<bool>("dropRows");      // drops switched on for the target
    QTest::addColumn<int>("onto");           // the target row, -1 below the rows
    QTest::addColumn<QList<int>>("dropped"); // target row, source row
    QTest::newRow("onto a row") << "a" << true << 1 << QList<int>{1, 2};
    QTest::newRow("below the rows") << "a" << true << -1 << QList<int>{};
    QTest::newRow("drops off") << "a" << false << 0 << QList<int>{};
    QTest::newRow("from the grid itself") << "b" << true << 0 << QList<int>{};
}

// A row dragged out of one grid and dropped on a row of another is reported
// with both rows; nothing else is.
void TestListGrid::rowsDropOntoAnotherGrid()
{
    QFETCH(QString, from);
    QFETCH(bool, dropRows);
    QFETCH(int, onto);
    ListGrid a;
    a.setObjectName("a");
    a.addRows({"x", "y", "z"});
    a.setDragRows(true);
    ListGrid b;
    b.setObjectName("b");
    fill(b, {"LS  1\n\n", "LS  2\n\n"});
    b.setDragRows(true);
    b.setDropRows(dropRows);
    b.resize(300, 200);
    b.show();
    QVERIFY(a.view()->model()->flags(a.view()->model()->index(0, 0)) & Qt::ItemIsDragEnabled);
    QSignalSpy spy(&b, &ListGrid::rowDropped);
    // Row 2 of grid a ("z") or row 1 of b itself goes into the drag data.
    const int sourceRow = from == "a" ? 2 : 1;
    // The test owns the returned mime data; unique_ptr keeps it alive through both events and
    // frees it at the end.
    const std::unique_ptr<QMimeData> data((from == "a" ? a : b).rowMimeData(sourceRow));
    QTableView* view = b.view();
    // With two rows in a 200-pixel-high grid, a point 2 pixels above the viewport's bottom lies
    // below the last row.
    const QPoint at = onto < 0 ? QPoint(5, view->viewport()->height() - 2)
                               : view->visualRect(view->model()->index(onto, 0)).center();
    // The enter event comes before the drop, in the order of a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QList<int> dropped;
    // Signal arguments are target row, source grid's object name and source row; the name must
    // match the data row's source.
    if (!spy.isEmpty()) {
        QCOMPARE(spy.first().at(1).toString(), from);
        dropped = {spy.first().at(0).toInt(), spy.first().at(2).toInt()};
    }
    QTEST(dropped, "dropped");
    // A drop is only reported: b's own first row keeps its text.
    QCOMPARE(b.rowText(0), QStringLiteral("LS  1\n\n"));
}

// The title label is found by its object name; it stays hidden until setListTitle gives it text.
void TestListGrid::listTitleShownOnlyWhenSet()
{
    ListGrid grid;
    grid.show();
    auto* title = findChildOrFail<QLabel>(&grid, QStringLiteral("listTitle"));
    QVERIFY(title);
    QVERIFY(!title->isVisible());
    grid.setListTitle(QStringLiteral("Mögliche Server"));
    QVERIFY(title->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Mögliche Server"));
    QCOMPARE(grid.listTitle(), QStringLiteral("Mögliche Server"));
}

// A left click must select the row, emit rowClicked with its index and emit mouseDown with the
// button; a right press emits mouseDown with the global position of the press.
void TestListGrid::mouseSignals()
{
    ListGrid grid;
    fill(grid, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    grid.resize(400, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy clicked(&grid, &ListGrid::rowClicked);
    QSignalSpy doubleClicked(&grid, &ListGrid::rowDoubleClicked);
    QSignalSpy down(&grid, &ListGrid::mouseDown);
    QWidget* viewport = grid.view()->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(grid, 1));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), 1);
    QCOMPARE(grid.selectedIndex(), 1);
    QCOMPARE(down.count(), 1);
    QCOMPARE(down.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);

    // Press and release are sent apart so the second mouseDown can be checked before the release.
    QTest::mousePress(viewport, Qt::RightButton, {}, rowCentre(grid, 0));
    QCOMPARE(down.count(), 2);
    QCOMPARE(down.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(down.at(1).at(1).toPoint(), viewport->mapToGlobal(rowCentre(grid, 0)));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, rowCentre(grid, 0));

    // A double-click arrives as a click followed by the double-click event.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(grid, 2));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCentre(grid, 2));
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.at(0).at(0).toInt(), 2);
    QCOMPARE(grid.selectedIndex(), 2);
}

// Return on the grid emits rowActivated with the selected row only when a slot listens and a row
// is selected; otherwise the key reaches the dialog, which clicks its default button once.
void TestListGrid::enterActivatesRowWhenListened_data()
{
    QTest::addColumn<bool>("listened");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("activations");
    QTest::addColumn<int>("defaultButtonClicks");
    QTest::newRow("listened, row selected") << true << 1 << 1 << 0;
    QTest::newRow("listened, no row selected") << true << -1 << 0 << 1;
    QTest::newRow("not listened") << false << 1 << 0 << 1;
}

void TestListGrid::enterActivatesRowWhenListened()
{
    QFETCH(bool, listened);
    QFETCH(int, selected);
    QFETCH(int, activations);
    QFETCH(int, defaultButtonClicks);
    // A QDialog is used because it turns an unhandled Return into a click of its default button.
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new ListGrid(&window);
    auto* button = new QPushButton(QStringLiteral("Suchen"), &window);
    button->setDefault(true);
    layout->addWidget(grid);
    layout->addWidget(button);
    fill(*grid, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QList<int> activated;
    if (listened)
        connect(grid, &ListGrid::rowActivated, &window, [&](int row) { activated.append(row); });
    QSignalSpy buttonClicks(button, &QPushButton::clicked);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    grid->setFocus();
    // For the "no row selected" row, -1 clears the selection before the key press.
    grid->setSelectedIndex(selected);

    QTest::keyClick(grid->view(), Qt::Key_Return);
    QCOMPARE(activated.size(), activations);
    if (activations > 0)
        QCOMPARE(activated.first(), selected);
    QCOMPARE(buttonClicks.count(), defaultButtonClicks);
}

// setMousePointer must put the cursor on the view's viewport, over the rows, and mousePointer must
// return the shape set.
void TestListGrid::focusAndMousePointer()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new ListGrid(&window);
    auto* other = new QPushButton(QStringLiteral("anders"), &window);
    layout->addWidget(other);
    layout->addWidget(grid);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QVERIFY(!grid->hasFocus());
    grid->setFocus();
    QVERIFY(grid->hasFocus());

    grid->setMousePointer(Qt::WaitCursor);
    QCOMPARE(grid->mousePointer(), Qt::WaitCursor);
    QCOMPARE(grid->view()->viewport()->cursor().shape(), Qt::WaitCursor);
    grid->setMousePointer(Qt::ArrowCursor);
    QCOMPARE(grid->view()->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// A tool tip set on the grid must also appear for a help event on the viewport over a row;
// QTRY_COMPARE polls because the tip can appear after the event returns.
void TestListGrid::toolTipShownOverRows()
{
    ListGrid grid;
    fill(grid, {QStringLiteral("a"), QStringLiteral("b")});
    grid.setToolTip(QStringLiteral("Zuordnung mit Doppelclick"));
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QWidget* viewport = grid.view()->viewport();
    const QPoint pos = rowCentre(grid, 1);
    QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Zuordnung mit Doppelclick"));
    // Hiding the tip keeps it from lingering into later tests.
    QToolTip::hideText();
}
