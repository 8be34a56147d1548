// Fills 100,000 rows into a shown list grid and prints the median time of
// several runs, as a ratio against copying the same texts into a plain list.
#include "benchutil.h"
#include "listgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace
{
constexpr int Rows = 100000;
constexpr int Runs = 7;

// Median wall time in milliseconds; prepare runs untimed before each run.
double medianMs(const std::function<void()>& prepare, const std::function<void()>& run)
{
    QList<double> times;
    for (int i = 0; i < Runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(Runs / 2);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList rows = Bench::documentRows(Rows);

    QStringList copy;
    const double baseline = medianMs([&] { copy = QStringList(); },
                                     [&] {
                                         copy.reserve(Rows);
                                         for (const QString& row : rows)
                                             copy.append(row);
                                     });

    ListGrid grid;
    grid.setColumns({QStringLiteral("Beleg"), QStringLiteral("Datum"), QStringLiteral("LKW")},
                    {100, 75, 150});
    grid.resize(400, 360);
    grid.show();
    QApplication::processEvents();

    // Each run replaces a full list, selects the first row and paints once,
    // as a refresh of the document list does.
    const auto fullList = [&] {
        if (grid.rowCount() != Rows) {
            grid.clear();
            grid.addRows(rows);
        }
        QApplication::processEvents();
    };
    const auto finish = [&] {
        grid.setSelectedIndex(0);
        QApplication::processEvents();
    };
    const double bulk = medianMs(fullList, [&] {
        grid.clear();
        grid.addRows(rows);
        finish();
    });
    const double oneByOne = medianMs(fullList, [&] {
        grid.clear();
        for (const QString& row : rows)
            grid.addRow(row);
        finish();
    });

    QTextStream out(stdout);
    out << "grid_fill: " << Rows << " rows, median of " << Runs << " runs\n";
    out << QStringLiteral("  baseline (copy into QStringList): %1 ms\n").arg(baseline, 0, 'f', 2);
    out << QStringLiteral("  clear + addRows (bulk):           %1 ms  (x%2)\n")
               .arg(bulk, 0, 'f', 2)
               .arg(bulk / baseline, 0, 'f', 1);
    out << QStringLiteral("  clear + addRow one by one:        %1 ms  (x%2)\n")
               .arg(oneByOne, 0, 'f', 2)
               .arg(oneByOne / baseline, 0, 'f', 1);
    return 0;
}
