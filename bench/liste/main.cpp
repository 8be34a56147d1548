// Fetching the whole document list ("listelkwtmp" + "Liste") end to end
// through the connector, with about 100,000 rows. Baseline of the same run:
// the unassigned-only list ("ListeLkw") of the same documents.
#include <netconnection.h>
#include <testserver.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace
{
// Each benchmark runs this many times, and only the fastest run is kept.
constexpr int kRuns = 5;

struct Run {
    qint64 rows = 0;
    double ms = 0;
};

// Times the whole path: the listelkwtmp call, the Liste query opened with the value it returned,
// reading every row, and closing the query.
Run liste(DbConnection& connection)
{
    QElapsedTimer timer;
    timer.start();
    DbObjectPtr lkw = connection.ClassObject(QStringLiteral("Auftrag.Lkw"));
    const QVariant id = lkw->call(QStringLiteral("listelkwtmp"),
                                  {QStringLiteral("1"), QString(), QStringLiteral("BV,SR,LS,AU")});
    DbResultSetPtr query = connection.OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
    query->Execute(id);
    Run run;
    while (query->Next()) {
        // Only rows with a non-empty column 1 are counted.
        if (!query->Column(1).toString().isEmpty())
            ++run.rows;
    }
    query->call(QStringLiteral("sys_close"));
    run.ms = timer.nsecsElapsed() / 1e6;
    return run;
}

// The same three arguments passed straight to ListeLkw, with no temporary list and no sys_close
// call, so it is the cheaper path to compare against.
Run listeLkw(DbConnection& connection)
{
    QElapsedTimer timer;
    timer.start();
    DbResultSetPtr query =
        connection.OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"));
    query->Execute(QStringLiteral("1"), QString(), QStringLiteral("BV,SR,LS,AU"));
    Run run;
    while (query->Next()) {
        if (!query->Column(1).toString().isEmpty())
            ++run.rows;
    }
    run.ms = timer.nsecsElapsed() / 1e6;
    return run;
}

// Keeps the least time over kRuns runs, starting from 1e300 so the first run always replaces it.
// The row count written out is the last run's.
double best(const std::function<Run()>& f, qint64* rows)
{
    double result = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = f();
        *rows = run.rows;
        result = std::min(result, run.ms);
    }
    return result;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestServer server({QStringLiteral("--generate"), QStringLiteral("97000")});
    if (!server.start()) {
        std::fprintf(stderr, "server did not start:\n%s\n", qPrintable(server.log()));
        return 1;
    }
    NetConnection connection;
    if (!connection.Connect(server.connectionString())) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(connection.lastError()));
        return 1;
    }
    qint64 rows = 0;
    qint64 baselineRows = 0;
    const double ms = best([&] { return liste(connection); }, &rows);
    const double baseline = best([&] { return listeLkw(connection); }, &baselineRows);
    std::printf("document list end to end, best of %d runs\n", kRuns);
    // Microseconds per row are ms * 1000 / rows; e.g. 500 ms for 100,000 rows gives 5.00.
    std::printf("  listelkwtmp + Liste:  %7lld rows in %7.1f ms (%.2f us/row; aim: 100,000 rows <= "
                "500 ms)\n",
                static_cast<long long>(rows), ms, ms * 1000 / rows);
    std::printf("  ListeLkw (baseline):  %7lld rows in %7.1f ms (%.2f us/row)\n",
                static_cast<long long>(baselineRows), baseline, baseline * 1000 / baselineRows);
    // Compares cost per row, so the two lists may hold different counts; e.g. 4 us/row against 2
    // us/row prints 2.00.
    std::printf("  ratio per row Liste / ListeLkw: %.2f\n",
                (ms / rows) / (baseline / baselineRows));
    return 0;
}
