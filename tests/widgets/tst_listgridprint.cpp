/*
 * Prints a ListGrid to an A4 PDF and reads the text back to check the report: title, subtitle,
 * column headers, rows as shown, and "Seite x von y" numbering. printedPages writes each report to
 * a new file in the test's temporary directory. It then splits the text at form feeds into pages
 * and simplifies the blanks on each line, so expectations use single spaces. init skips every test
 * when the PDF text reader is missing.
 */
#include "tst_listgridprint.h"

#include "testhost.h"

#include "listgrid.h"

#include <QPrinter>
#include <QTest>

namespace
{
// The title holds a run of blanks, so tests compare its simplified form, matching what
// printedPages returns.
const QString Title = QStringLiteral("QUARNO LKW-Zuordnung       Datum ab: 01.03.2009");

void documentColumns(ListGrid& grid)
{
    grid.setColumns({QStringLiteral("Beleg"), QStringLiteral("Datum"), QStringLiteral("LKW")},
                    {100, 75, 150});
    grid.setReportTitle(Title);
    grid.setReportSubTitle(QString());
    // Setting 10 is the body font size that reportSettingIsTheBodyFontSize measures page counts
    // against.
    grid.setReportSetting(10);
}

// Number 13 gives "LS  00000013\n01.03.2009\nLKW 6": the number is padded to eight digits, and 13
// mod 7 is 6.
QString documentRow(int number)
{
    return QStringLiteral("LS  %1\n01.03.2009\nLKW %2")
        .arg(number, 8, 10, QLatin1Char('0'))
        .arg(number % 7);
}
} // namespace

void TestListGridPrint::init()
{
    if (!TestHost::canReadPdf())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QVERIFY(m_dir.isValid());
}

QStringList TestListGridPrint::printedPages(const ListGrid& grid)
{
    // ++m_files gives each print its own file, so a test that prints twice never reads the earlier
    // report.
    const QString file = m_dir.filePath(QStringLiteral("liste%1.pdf").arg(++m_files));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // An empty list means printing or reading failed; the callers' page-count checks then fail.
    if (!grid.printReport(&printer))
        return {};
    const QString text = TestHost::pdfText(file, {QStringLiteral("-layout")});
    if (text.isNull())
        return {};
    QStringList pages = text.split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so the blank piece after the last one is dropped
    // to keep the page count right.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages) {
        QStringList lines = page.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = line.simplified();
        page = lines.join(QLatin1Char('\n'));
    }
    return pages;
}

void TestListGridPrint::printsTitleHeadersAndRowsAsShown()
{
    ListGrid grid;
    documentColumns(grid);
    grid.setReportSubTitle(QStringLiteral("Filiale Süd"));
    grid.addRows({QStringLiteral("LS  00004711\n01.03.2009\nLKW Müller"),
                  QStringLiteral("BV  00000012\n02.03.2009"), documentRow(13)});
    // An assignment not yet saved prints as the list shows it.
    grid.setRowText(1, QStringLiteral("BV  00000012\n02.03.2009\nKühlwagen 3"));
    grid.setRowTag(1, QStringLiteral("K3"));

    const QStringList pages = printedPages(grid);
    QCOMPARE(pages.size(), 1);
    const QString& text = pages.first();
    QVERIFY2(text.contains(Title.simplified()), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Filiale Süd")));
    QVERIFY(text.contains(QStringLiteral("Beleg Datum LKW")));
    QVERIFY(text.contains(QStringLiteral("LS 00004711 01.03.2009 LKW Müller")));
    QVERIFY(text.contains(QStringLiteral("BV 00000012 02.03.2009 Kühlwagen 3")));
    QVERIFY(text.contains(QStringLiteral("LS 00000013 01.03.2009 LKW 6")));
    // The row tag "K3" must not appear in the print.
    QVERIFY(!text.contains(QStringLiteral("K3")));
    QVERIFY(text.contains(QStringLiteral("Seite 1 von 1")));
    // Rows keep the list's order.
    QVERIFY(text.indexOf(QStringLiteral("00004711")) < text.indexOf(QStringLiteral("00000012")));
    QVERIFY(text.indexOf(QStringLiteral("00000012")) < text.indexOf(QStringLiteral("00000013")));
}

void TestListGridPrint::pagesAreNumbered_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("one page") << 5;
    QTest::newRow("several pages") << 250;
}

void TestListGridPrint::pagesAreNumbered()
{
    QFETCH(int, rows);
    ListGrid grid;
    documentColumns(grid);
    for (int i = 1; i <= rows; ++i)
        grid.addRow(documentRow(i));

    const QStringList pages = printedPages(grid);
    QVERIFY(!pages.isEmpty());
    const int count = int(pages.size());
    QString all;
    for (int page = 0; page < count; ++page) {
        const QString& text = pages.at(page);
        QVERIFY(text.contains(QStringLiteral("Seite %1 von %2").arg(page + 1).arg(count)));
        QVERIFY(text.contains(Title.simplified()));
        QVERIFY(text.contains(QStringLiteral("Beleg Datum LKW")));
        all += text;
    }
    // Every row printed exactly once.
    for (int i = 1; i <= rows; ++i)
        QCOMPARE(all.count(QStringLiteral("LS %1 ").arg(i, 8, 10, QLatin1Char('0'))), 1);
    // With 5 rows the report fits on one page; with 250 it must not.
    QCOMPARE(count > 1, rows > 100);
}

void TestListGridPrint::emptyListPrintsTitleOverEmptyReport()
{
    ListGrid grid;
    documentColumns(grid);
    const QStringList pages = printedPages(grid);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(Title.simplified()));
    QVERIFY(pages.first().contains(QStringLiteral("Beleg Datum LKW")));
    QVERIFY(pages.first().contains(QStringLiteral("Seite 1 von 1")));
    QVERIFY(!pages.first().contains(QStringLiteral("LS ")));
}

void TestListGridPrint::reportSettingIsTheBodyFontSize()
{
    ListGrid grid;
    documentColumns(grid);
    for (int i = 1; i <= 120; ++i)
        grid.addRow(documentRow(i));
    const int pagesAt10 = int(printedPages(grid).size());
    grid.setReportSetting(20);
    const int pagesAt20 = int(printedPages(grid).size());
    QVERIFY(pagesAt10 >= 2);
    // Doubling the font from 10 to 20 should about double the pages. For example, 3 pages at 10
    // requires at least 5 at 20, leaving one page of slack for a partly filled last page.
    QVERIFY2(
        pagesAt20 >= 2 * pagesAt10 - 1,
        qPrintable(QStringLiteral("%1 pages at 10 pt, %2 at 20 pt").arg(pagesAt10).arg(pagesAt20)));
    // A setting that makes no sense falls back to the usual size.
    grid.setReportSetting(0);
    QCOMPARE(int(printedPages(grid).size()), pagesAt10);
}
