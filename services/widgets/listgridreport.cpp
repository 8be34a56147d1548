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

bool ListGridReport::print(QPrinter* printer, const ListGridModel& model) const
{
    if (!printer)
        return false;
    QPainter painter;
    if (!painter.begin(printer))
        return false;

    const qreal bodySize = pointSize >= SmallestPointSize ? pointSize : DefaultPointSize;
    const QFont titleFont = reportFont(bodySize * 1.4, true);
    const QFont subTitleFont = reportFont(bodySize * 1.1, false);
    const QFont headerFont = reportFont(bodySize, true);
    const QFont bodyFont = reportFont(bodySize, false);
    const QFontMetricsF titleMetrics(titleFont, printer);
    const QFontMetricsF subTitleMetrics(subTitleFont, printer);
    const QFontMetricsF headerMetrics(headerFont, printer);
    const QFontMetricsF bodyMetrics(bodyFont, printer);
    const QFont markedFont = reportFont(bodySize, true);
    const QFontMetricsF markedMetrics(markedFont, printer);

    const QRectF page(QPointF(0, 0),
                      printer->pageLayout().paintRectPixels(printer->resolution()).size());
    const qreal lineHeight = bodyMetrics.lineSpacing();
    const qreal padding = bodyMetrics.averageCharWidth() / 2;

    // Column edges in the proportions of the screen widths.
    const int columns = std::max<int>(1, int(std::max(headers.size(), columnWidths.size())));
    qreal totalWidth = 0;
    for (int column = 0; column < columns; ++column)
        totalWidth += column < columnWidths.size() ? std::max(columnWidths.at(column), 0) : 0;
    QList<qreal> edges{0};
    for (int column = 0; column < columns; ++column) {
        const qreal share = totalWidth > 0 && column < columnWidths.size()
                                ? std::max(columnWidths.at(column), 0) / totalWidth
                                : 1.0 / columns;
        edges.append(edges.last() + share * page.width());
    }

    qreal headTop = titleMetrics.lineSpacing();
    if (!subTitle.isEmpty())
        headTop += subTitleMetrics.lineSpacing();
    headTop += lineHeight / 2;
    const qreal bodyTop = headTop + headerMetrics.lineSpacing() + lineHeight / 4;
    const qreal footTop = page.height() - lineHeight;
    const int rowsPerPage = std::max(1, int((footTop - lineHeight / 2 - bodyTop) / lineHeight));
    const int rows = model.rowCount();
    const int pages = std::max(1, (rows + rowsPerPage - 1) / rowsPerPage);

    int firstPage = 1;
    int lastPage = pages;
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        firstPage = std::clamp(printer->fromPage(), 1, pages);
        lastPage = std::clamp(std::max(printer->toPage(), firstPage), firstPage, pages);
    }

    const auto drawCell = [&](const QFontMetricsF& metrics, int column, qreal top,
                              const QString& text) {
        const QRectF cell(edges.at(column) + padding, top,
                          edges.at(column + 1) - edges.at(column) - 2 * padding,
                          metrics.lineSpacing());
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, cell.width()));
    };

    for (int pageNumber = firstPage; pageNumber <= lastPage; ++pageNumber) {
        if (pageNumber != firstPage)
            printer->newPage();
        qreal top = 0;
        painter.setFont(titleFont);
        painter.drawText(QRectF(0, top, page.width(), titleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(title, Qt::ElideRight, page.width()));
        top += titleMetrics.lineSpacing();
        if (!subTitle.isEmpty()) {
            painter.setFont(subTitleFont);
            painter.drawText(QRectF(0, top, page.width(), subTitleMetrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             subTitleMetrics.elidedText(subTitle, Qt::ElideRight, page.width()));
        }

        painter.setFont(headerFont);
        for (int column = 0; column < columns; ++column)
            drawCell(headerMetrics, column, headTop, headers.value(column));
        const qreal ruleY = headTop + headerMetrics.lineSpacing() + lineHeight / 8;
        painter.drawLine(QPointF(0, ruleY), QPointF(page.width(), ruleY));

        const int firstRow = (pageNumber - 1) * rowsPerPage;
        const int endRow = std::min(rows, firstRow + rowsPerPage);
        for (int row = firstRow; row < endRow; ++row) {
            const qreal rowTop = bodyTop + (row - firstRow) * lineHeight;
            const bool marked = model.isRowMarked(row);
            painter.setFont(marked ? markedFont : bodyFont);
            for (int column = 0; column < columns; ++column)
                drawCell(marked ? markedMetrics : bodyMetrics, column, rowTop,
                         model.shownText(row, column));
        }
        painter.setFont(bodyFont);

        painter.drawText(QRectF(0, footTop, page.width(), lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Seite %1 von %2").arg(pageNumber).arg(pages));
    }
    return painter.end();
}
