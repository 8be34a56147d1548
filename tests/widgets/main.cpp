/*
 * Runs the widget test classes in one program and sums their failures. When the first argument
 * names a class exactly, only that class runs, with the remaining arguments.
 */
#include "tst_datebox.h"
#include "tst_listgrid.h"
#include "tst_listgridprint.h"
#include "tst_widgethelpers.h"

#include <QApplication>
#include <QTest>

// Runs every test class in turn. "tst_widgets TestDateBox [options and
// functions]" runs only the named class.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestListGrid listGrid;
    TestListGridPrint listGridPrint;
    TestDateBox dateBox;
    TestWidgetHelpers helpers;
    const QList<QObject*> tests{&listGrid, &listGridPrint, &dateBox, &helpers};
    if (argc > 1) {
        for (QObject* test : tests) {
            if (qstrcmp(test->metaObject()->className(), argv[1]) == 0) {
                // The program name takes the class name's place, so argv + 1 reads as an ordinary
                // command line for QTest.
                argv[1] = argv[0];
                return QTest::qExec(test, argc - 1, argv + 1);
            }
        }
    }
    int failures = 0;
    for (QObject* test : tests)
        failures += QTest::qExec(test, argc, argv);
    return failures;
}
