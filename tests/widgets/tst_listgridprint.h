#pragma once

#include <QObject>
#include <QTemporaryDir>

class ListGrid;

// Prints the grid into PDF files and reads their text back with pdftotext.
class TestListGridPrint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void printsTitleHeadersAndRowsAsShown();
    void pagesAreNumbered_data();
    void pagesAreNumbered();
    void emptyListPrintsTitleOverEmptyReport();
    void reportSettingIsTheBodyFontSize();

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    // The report's text, one entry per page, blanks simplified.
    QStringList printedPages(const ListGrid& grid);
};
