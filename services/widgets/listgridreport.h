#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ListGridModel;
class QPainter;
class QPrinter;

// Lays out and prints a list grid's rows as a report: title, sub-title and
// column headers on every page, rows in the grid's order, "Seite N von M" at
// the foot. Column widths keep the proportions they have on screen.
class ListGridReport
{
public:
    QString title;
    QString subTitle;
    QStringList headers;
    QList<int> columnWidths;
    int pointSize = 10;

    // Returns false when the printer cannot be opened for painting.
    bool print(QPrinter* printer, const ListGridModel& model) const;

private:
    struct Layout;
    void paintPage(QPainter& painter, const Layout& layout, const ListGridModel& model,
                   int pageNumber) const;
};
