/*
 * Wraps a ListGridModel and a QTableView subclass in one widget. Rows, tags, markers and drag data
 * live in the model, and the grid forwards calls to it. The view's clicks, keys, mouse presses and
 * drops come out as the grid's own signals: GridView reports keys through two callbacks, and an
 * event filter on the view and its viewport handles Enter, presses and drops.
 */
#include "listgrid.h"

#include "listgridmodel.h"
#include "listgridreport.h"
#include "twips.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

namespace
{
// A stored column width unit: one pixel at 96 dpi.
constexpr int TwipsPerWidthUnit = 15;

// The first selected row, or -1 when there is none; single selection allows at most one.
int selectedRow(const QTableView* view)
{
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// The list's view: tells when a key moved the selection to another row, and
// when the menu key or Shift+F10 asks for the pop-up menu.
class GridView : public QTableView
{
public:
    using QTableView::QTableView;

    // The ListGrid constructor sets both callbacks before the view can get keys, and keyPressEvent
    // calls them without a check.
    std::function<void(int)> selectedByKey;
    std::function<void(QPoint)> menuKey;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Shift+F10 counts only with Shift alone; Ctrl+Shift+F10 goes on to the view.
        const bool menu = event->key() == Qt::Key_Menu ||
                          (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
        if (menu) {
            // Over the selected row, as a right click on it would open it.
            const int row = selectedRow(this);
            const QRect cell = row < 0 ? QRect() : visualRect(model()->index(row, 0));
            // With no row selected, the menu opens at the viewport's top-left corner.
            const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
            // Accepted and kept from QTableView, so the key neither moves the selection nor
            // reaches the parent.
            event->accept();
            menuKey(viewport()->mapToGlobal(at));
            return;
        }
        // Comparing the row before and after the view's own handling reports only real moves: an
        // arrow at the last row emits nothing.
        const int before = selectedRow(this);
        QTableView::keyPressEvent(event);
        const int after = selectedRow(this);
        if (after >= 0 && after != before)
            selectedByKey(after);
    }
};
} // namespace

ListGrid::ListGrid(QWidget* parent)
    : QWidget(parent), m_model(new ListGridModel(this)), m_view(new GridView(this)),
      m_title(new QLabel(this))
{
    auto* view = static_cast<GridView*>(m_view);
    view->selectedByKey = [this](int row) { Q_EMIT rowSelectedByKey(row); };
    view->menuKey = [this](QPoint globalPos) { Q_EMIT menuKeyPressed(globalPos); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("listTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFrameShape(QFrame::Panel);
    m_title->setFrameShadow(QFrame::Raised);
    m_title->hide();
    layout->addWidget(m_title);
    layout->addWidget(m_view);

    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSortingEnabled(false);
    m_view->setWordWrap(false);
    m_view->setShowGrid(false);
    m_view->setAlternatingRowColors(true);
    m_view->setTabKeyNavigation(false);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // Every row has the same height, so the view never measures rows: that
    // keeps filling and scrolling fast with 100,000 rows.
    QHeaderView* rows = m_view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Example: a font 16 pixels high gives rows 20 pixels high.
    rows->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    QHeaderView* columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);

    setFocusProxy(m_view);
    setFocusPolicy(m_view->focusPolicy());

    connect(m_view, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { Q_EMIT rowClicked(index.row()); });
    connect(m_view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Q_EMIT rowDoubleClicked(index.row()); });
    // The viewport gets the mouse and drag events and the view gets the keys; the key filter runs
    // before GridView::keyPressEvent.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
}

void ListGrid::setDelimiter(QChar delimiter)
{
    m_model->setDelimiter(delimiter);
}

QChar ListGrid::delimiter() const
{
    return m_model->delimiter();
}

// Headers go to the model first, because applyColumnWidths stops at the model's column count.
void ListGrid::setColumns(const QStringList& headers, const QList<int>& storedWidths)
{
    m_model->setHeaders(headers);
    m_storedWidths = storedWidths;
    applyColumnWidths();
}

QStringList ListGrid::columnHeaders() const
{
    return m_model->headers();
}

void ListGrid::applyColumnWidths()
{
    const qreal dpi = logicalDpiX();
    // Widths past the last column are ignored, and columns without a width keep their current one.
    // Example: a stored width of 100 is 1500 twips, 100 pixels at 96 dpi and 150 at 144 dpi.
    for (int column = 0; column < m_storedWidths.size() && column < m_model->columnCount();
         ++column)
        m_view->setColumnWidth(column,
                               twipsToPixels(m_storedWidths.at(column) * TwipsPerWidthUnit, dpi));
}

void ListGrid::setListTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString ListGrid::listTitle() const
{
    return m_title->text();
}

void ListGrid::clear()
{
    m_model->clear();
}

int ListGrid::addRow(const QString& text)
{
    return m_model->addRow(text);
}

void ListGrid::addRows(const QStringList& texts)
{
    m_model->addRows(texts);
}

int ListGrid::rowCount() const
{
    return m_model->rowCount();
}

QString ListGrid::rowText(int row) const
{
    return m_model->rowText(row);
}

void ListGrid::setRowText(int row, const QString& text)
{
    m_model->setRowText(row, text);
}

QString ListGrid::rowTag(int row) const
{
    return m_model->rowTag(row);
}

void ListGrid::setRowTag(int row, const QString& tag)
{
    m_model->setRowTag(row, tag);
}

QString ListGrid::cellText(int row, int column) const
{
    return m_model->cellText(row, column);
}

void ListGrid::setMarker(int column, const QString& marker)
{
    m_model->setMarker(column, marker);
}

void ListGrid::setRowMarked(int row, bool marked)
{
    m_model->setRowMarked(row, marked);
}

bool ListGrid::isRowMarked(int row) const
{
    return m_model->isRowMarked(row);
}

QString ListGrid::shownText(int row, int column) const
{
    return m_model->shownText(row, column);
}

int ListGrid::selectedIndex() const
{
    return selectedRow(m_view);
}

void ListGrid::setSelectedIndex(int row)
{
    QItemSelectionModel* selection = m_view->selectionModel();
    // -1 clears without asking the model; any other row outside it, such as -2, is ignored.
    if (row == -1) {
        selection->clear();
        return;
    }
    if (!m_model->isValidRow(row))
        return;
    const QModelIndex index = m_model->index(row, 0);
    // The current index and the whole-row selection move together, so keyboard moves go on from
    // this row; nothing is emitted here.
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

bool ListGrid::isRowSelected(int row) const
{
    return m_model->isValidRow(row) && m_view->selectionModel()->isRowSelected(row, {});
}

void ListGrid::setMousePointer(Qt::CursorShape shape)
{
    setCursor(shape);
    m_view->viewport()->setCursor(shape);
}

Qt::CursorShape ListGrid::mousePointer() const
{
    return m_view->viewport()->cursor().shape();
}

void ListGrid::setReportTitle(const QString& title)
{
    m_reportTitle = title;
}

void ListGrid::setReportSubTitle(const QString& subTitle)
{
    m_reportSubTitle = subTitle;
}

void ListGrid::setReportSetting(int pointSize)
{
    m_reportSetting = pointSize;
}

bool ListGrid::printReport(QPrinter* printer) const
{
    ListGridReport report;
    report.title = m_reportTitle;
    report.subTitle = m_reportSubTitle;
    report.pointSize = m_reportSetting;
    report.headers = m_model->headers();
    // The view's current pixel widths are used, so columns the user resized print as resized.
    for (int column = 0; column < m_model->columnCount(); ++column)
        report.columnWidths.append(m_view->columnWidth(column));
    return report.print(printer, *m_model);
}

void ListGrid::setDragRows(bool on)
{
    m_view->setDragEnabled(on);
    m_view->setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    // The model is given the grid's object name as it is at this call.
    m_model->setDragRows(on, objectName());
}

void ListGrid::setDropRows(bool on)
{
    m_dropRows = on;
    // The viewport gets drag events only while it accepts drops; handleRowDrop checks the flag as
    // well.
    m_view->viewport()->setAcceptDrops(on);
}

QMimeData* ListGrid::rowMimeData(int row) const
{
    return m_model->mimeData({m_model->index(row, 0)});
}

bool ListGrid::handleRowDrop(QEvent* event)
{
    // One cast covers all three event types the filter passes, since QDragEnterEvent and
    // QDragMoveEvent derive from QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    // Returning false leaves data of other formats, and any drag while drops are off, to the view.
    if (!m_dropRows || !data || !data->hasFormat(QLatin1String(kRowMimeType)))
        return false;
    // The data holds the source grid's name and the row on two lines: "orders\n5" gives "orders"
    // and row 5, and missing lines give an empty name and row 0.
    const QList<QByteArray> parts = data->data(QLatin1String(kRowMimeType)).split('\n');
    const QString source = QString::fromUtf8(parts.value(0));
    const int sourceRow = parts.value(1).toInt();
    // rowAt gives -1 where no row is under the point.
    const int row = m_view->rowAt(drop->position().toPoint().y());
    // Entering is accepted anywhere over the list, so that the drag can go on
    // to a row; a drop needs a row under it.
    const bool overRow = event->type() == QEvent::DragEnter || m_model->isValidRow(row);
    // A row of this same grid is refused, and returning true keeps the view's own drop handling
    // out.
    if (source == objectName() || !overRow) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    // Only the drop itself is reported; enter and move events just accept or refuse.
    if (event->type() == QEvent::Drop)
        Q_EMIT rowDropped(row, source, sourceRow);
    return true;
}

bool ListGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop) &&
        handleRowDrop(event))
        return true;
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Emitted and then passed on, so the view still selects the row after the signal.
        Q_EMIT mouseDown(mouse->button(), mouse->globalPosition().toPoint());
    } else if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const int row = selectedIndex();
        // Enter stops here only with a selected row and a connected rowActivated; otherwise it
        // goes on to the view and beyond.
        if (enter && row >= 0 &&
            isSignalConnected(QMetaMethod::fromSignal(&ListGrid::rowActivated))) {
            Q_EMIT rowActivated(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
