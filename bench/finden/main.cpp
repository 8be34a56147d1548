// Finds a document among 100,000 rows of the main window's list the way the
// find field does (the match is the last row, so every row is looked at) and
// prints the median time, as a ratio against a plain scan of the same rows for
// the key's text.
#include "belegliste.h"
#include "benchutil.h"
#include "listgrid.h"

#include <QApplication>
#include <QTextStream>

namespace
{
constexpr int Rows = 100000;
constexpr int Runs = 7;
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ListGrid grid;
    grid.setColumns({QStringLiteral("Beleg"), QStringLiteral("Datum"), QStringLiteral("LKW")},
                    {100, 75, 150});
    grid.addRows(Bench::documentRows(Rows));
    const QString last = QString::number(Rows);
    const QString lastKey = QStringLiteral("LS  %1").arg(Rows, 8, 10, QLatin1Char('0'));

    int found = -1;
    const double baseline = Bench::medianMs(Runs, [&] {
        for (int i = 0; i < grid.rowCount(); ++i) {
            if (grid.rowText(i).startsWith(lastKey)) {
                found = i;
                break;
            }
        }
    });
    const int expected = found;
    const double finden = Bench::medianMs(Runs, [&] {
        found = Belegliste::finden(
            grid.rowCount(), [&grid](int i) { return grid.rowText(i); }, last, 0);
    });

    QTextStream out(stdout);
    out << "Finden in " << Rows << " Zeilen (Treffer in der letzten): " << finden << " ms, "
        << "Grundlinie (startsWith auf jede Zeile) " << baseline << " ms, Verhältnis "
        << finden / std::max(baseline, 1e-6) << "\n";
    return found == expected && found == Rows - 1 ? 0 : 1;
}
