/*
 * Prints the grid's rows as report pages. print opens a painter on the printer, builds one Layout
 * from the report settings, the printer's page and the model's row count, then calls paintPage for
 * each page in the printer's chosen range, starting a new printer page between them. Layout fixes
 * fonts, column edges and vertical positions once, so every page shares one geometry and paintPage
 * only draws.
 */
#include "listgridreport.h"

#include "listgridmodel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int DefaultPointSize = 10;
constexpr int SmallestPointSize = 4;

QFont reportFont(qreal pointSize, bool bold)
{
    QFont font;
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
} // namespace

// Fonts, column edges and the places of title, headers, rows and foot on a page.
struct ListGridReport::Layout {
    // A point size below SmallestPointSize, zero or negative included, falls back to
    // DefaultPointSize. The page rectangle starts at the origin with the printable area's size in
    // device pixels. There are as many columns as the longer of headers and columnWidths, at least
    // one.
    Layout(const ListGridReport& report, QPrinter* printer, const ListGridModel& model)
        : bodySize(report.pointSize >= SmallestPointSize ? report.pointSize : DefaultPointSize),
          titleFont(reportFont(bodySize * 1.4, true)),
          subTitleFont(reportFont(bodySize * 1.1, false)), headerFont(reportFont(bodySize, true)),
          bodyFont(reportFont(bodySize, false)), markedFont(reportFont(bodySize, true)),
          titleMetrics(titleFont, printer), subTitleMetrics(subTitleFont, printer),
          headerMetrics(headerFont, printer), bodyMetrics(bodyFont, printer),
          markedMetrics(markedFont, printer),
          page(QPointF(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size()),
          lineHeight(bodyMetrics.lineSpacing()), padding(bodyMetrics.averageCharWidth() / 2),
          columns(
              std::max<int>(1, int(std::max(report.headers.size(), report.columnWidths.size()))))
    {
        // Column edges in the proportions of the screen widths.
        qreal totalWidth = 0;
        // Negative widths count as zero, and columns past columnWidths add nothing to the total.
        for (int column = 0; column < columns; ++column)
            totalWidth += column < report.columnWidths.size()
                              ? std::max(report.columnWidths.at(column), 0)
                              : 0;
        edges.append(0);
        for (int column = 0; column < columns; ++column) {
            // Example: widths {100, 300} on an 800-pixel page give a total of 400, shares 0.25 and
            // 0.75, and edges 0, 200, 800. When the total is zero, every column gets an equal
            // share.
            const qreal share = totalWidth > 0 && column < report.columnWidths.size()
                                    ? std::max(report.columnWidths.at(column), 0) / totalWidth
                                    : 1.0 / columns;
            edges.append(edges.last() + share * page.width());
        }

        // Top to bottom: title line, a sub-title line only when one is set, half a line of gap,
        // the header row, a quarter line of gap, then the body rows; the foot takes the last line
        // of the page.
        headTop = titleMetrics.lineSpacing();
        if (!report.subTitle.isEmpty())
            headTop += subTitleMetrics.lineSpacing();
        headTop += lineHeight / 2;
        bodyTop = headTop + headerMetrics.lineSpacing() + lineHeight / 4;
        footTop = page.height() - lineHeight;
        rowsPerPage = std::max(1, int((footTop - lineHeight / 2 - bodyTop) / lineHeight));
        // Rounds up, and an empty model still gets one page with headers and foot.
        pages = std::max(1, (model.rowCount() + rowsPerPage - 1) / rowsPerPage);
    }

    qreal bodySize;
    QFont titleFont, subTitleFont, headerFont, bodyFont, markedFont;
    QFontMetricsF titleMetrics, subTitleMetrics, headerMetrics, bodyMetrics, markedMetrics;
    QRectF page;
    qreal lineHeight;
    qreal padding;
    int columns;
    QList<qreal> edges;
    qreal headTop = 0;
    qreal bodyTop = 0;
    qreal footTop = 0;
    int rowsPerPage = 1;
    int pages = 1;
};

namespace
{
// The pages the printer asks for, within the report's pages.
std::pair<int, int> pageRange(const QPrinter* printer, int pages)
{
    // Without an explicit range, or with a start of zero or less, every page prints. Otherwise
    // both ends are clamped to 1..pages, and an end before the start becomes the start: asking for
    // pages 7 to 9 of 5 prints page 5 alone.
    if (printer->printRange() != QPrinter::PageRange || printer->fromPage() <= 0)
        return {1, pages};
    const int first = std::clamp(printer->fromPage(), 1, pages);
    return {first, std::clamp(std::max(printer->toPage(), first), first, pages)};
}
} // namespace

void ListGridReport::paintPage(QPainter& painter, const Layout& l, const ListGridModel& model,
                               int pageNumber) const
{
    // Each cell is inset by the padding on both sides and elided to its width, so long text stays
    // inside its column.
    const auto drawCell = [&](const QFontMetricsF& metrics, int column, qreal top,
                              const QString& text) {
        const QRectF cell(l.edges.at(column) + l.padding, top,
                          l.edges.at(column + 1) - l.edges.at(column) - 2 * l.padding,
                          metrics.lineSpacing());
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, cell.width()));
    };
    const qreal width = l.page.width();

    qreal top = 0;
    painter.setFont(l.titleFont);
    painter.drawText(QRectF(0, top, width, l.titleMetrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     l.titleMetrics.elidedText(title, Qt::ElideRight, width));
    top += l.titleMetrics.lineSpacing();
    // headTop already counts the sub-title line only when one exists, so skipping the drawing
    // keeps the headers where Layout put them.
    if (!subTitle.isEmpty()) {
        painter.setFont(l.subTitleFont);
        painter.drawText(QRectF(0, top, width, l.subTitleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         l.subTitleMetrics.elidedText(subTitle, Qt::ElideRight, width));
    }

    painter.setFont(l.headerFont);
    for (int column = 0; column < l.columns; ++column)
        drawCell(l.headerMetrics, column, l.headTop, headers.value(column));
    // The rule sits an eighth of a line below the header text, inside the quarter-line gap before
    // bodyTop.
    const qreal ruleY = l.headTop + l.headerMetrics.lineSpacing() + l.lineHeight / 8;
    painter.drawLine(QPointF(0, ruleY), QPointF(width, ruleY));

    // Pages count from 1: page 2 with 45 rows per page shows rows 45 to 89, and the last page
    // stops at rowCount.
    const int firstRow = (pageNumber - 1) * l.rowsPerPage;
    const int endRow = std::min(model.rowCount(), firstRow + l.rowsPerPage);
    for (int row = firstRow; row < endRow; ++row) {
        const qreal rowTop = l.bodyTop + (row - firstRow) * l.lineHeight;
        const bool marked = model.isRowMarked(row);
        // Marked rows switch font and metrics together, so elision measures the text as it is
        // drawn.
        painter.setFont(marked ? l.markedFont : l.bodyFont);
        for (int column = 0; column < l.columns; ++column)
            drawCell(marked ? l.markedMetrics : l.bodyMetrics, column, rowTop,
                     model.shownText(row, column));
    }

    painter.setFont(l.bodyFont);
    painter.drawText(QRectF(0, l.footTop, width, l.lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Seite %1 von %2").arg(pageNumber).arg(l.pages));
}

bool ListGridReport::print(QPrinter* printer, const ListGridModel& model) const
{
    if (!printer)
        return false;
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const Layout layout(*this, printer, model);
    const auto [firstPage, lastPage] = pageRange(printer, layout.pages);
    for (int pageNumber = firstPage; pageNumber <= lastPage; ++pageNumber) {
        // A new printer page is started only between pages; begin() already opened the first.
        if (pageNumber != firstPage)
            printer->newPage();
        paintPage(painter, layout, model, pageNumber);
    }
    // The result of end() is returned, so a failure when finishing the job also gives false.
    return painter.end();
}
