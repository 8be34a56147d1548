// Many clients at once against one dorvanel-server: each its own thread and
// its own connector, refreshing the list of all documents (about 10,000) and
// saving 100 rows as "Speichern" does (all "setlkwnr" sent at once, each
// durable) in a loop for a bounded time; then the same with saving only.
// Baseline of the same run: the same loop by one client. Prints throughput,
// errors and the median and 99th percentile latency of each request kind (a
// save is the 100 rows).
// "--seconds N" sets the time per step (10 s unless given).
#include "benchutil.h"

#include <dberror.h>
#include <demosignon.h>
#include <netconnection.h>
#include <testserver.h>

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
constexpr int Saves = 100;
const QString Types = QStringLiteral("BV,SR,LS,AU");

struct Document {
    QString key;
    QDate date;
};

struct Result {
    int loops = 0;
    qint64 listedRows = 0;
    int savedRows = 0;
    int errors = 0;
    std::vector<double> refreshMs;
    std::vector<double> saveMs;
    QString firstError;
};

QList<Document> refresh(NetConnection& connection)
{
    DbObjectPtr lkw = connection.ClassObject(QStringLiteral("Auftrag.Lkw"));
    const QVariant list =
        lkw->call(QStringLiteral("listelkwtmp"), {QStringLiteral("1"), QString(), Types});
    DbResultSetPtr query = connection.OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
    query->Execute(QVariantList{list});
    QList<Document> documents;
    while (query->Next()) {
        const QString record = query->Column(1).toString();
        documents.append({record.section(QLatin1Char('`'), 0, 0) + QStringLiteral("  ") +
                              record.section(QLatin1Char('`'), 1, 1).rightJustified(8, u'0'),
                          QDate::fromString(record.section(QLatin1Char('`'), 2, 2),
                                            QStringLiteral("dd.MM.yyyy"))});
    }
    query->call(QStringLiteral("sys_close"));
    return documents;
}

QStringList truckKeys(const QString& connectionString)
{
    NetConnection connection;
    if (!connection.Connect(connectionString) || !demoAnmelden(connection))
        return {};
    DbResultSetPtr query =
        connection.OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"));
    query->Execute(QStringLiteral("1"));
    QStringList keys;
    while (query->Next())
        keys.append(query->Column(1).toString());
    return keys;
}

// One client's loop until the deadline: a refresh (unless saving only) and a
// save of 100 rows of the list.
void client(int index, const QString& connectionString, const QStringList& trucks,
            const QList<Document>& all, bool refreshing, std::atomic<bool>& go,
            QDeadlineTimer& deadline, Result& result)
{
    NetConnection connection;
    const bool connected = connection.Connect(connectionString) && demoAnmelden(connection);
    while (!go.load())
        std::this_thread::yield();
    if (!connected) {
        ++result.errors;
        result.firstError = connection.lastError();
        return;
    }
    QElapsedTimer timer;
    for (int loop = 0; !deadline.hasExpired(); ++loop) {
        try {
            QList<Document> documents = all;
            if (refreshing) {
                timer.start();
                documents = refresh(connection);
                result.refreshMs.push_back(timer.nsecsElapsed() / 1e6);
                result.listedRows += documents.size();
            }
            if (documents.size() < Saves)
                throw DbError(0, QStringLiteral("only %1 rows").arg(documents.size()));
            timer.start();
            DbObjectPtr lkw = connection.ClassObject(QStringLiteral("Auftrag.Lkw"));
            const qsizetype first = (qsizetype(index) * 7919 + qsizetype(loop) * Saves) %
                                    (documents.size() - Saves + 1);
            QList<QVariantList> calls;
            for (int i = 0; i < Saves; ++i) {
                const Document& d = documents.at(first + i);
                calls.append(
                    {QStringLiteral("1"), d.key, trucks.at((loop + i) % trucks.size()), d.date});
            }
            int saved = 0;
            lkw->callEach(QStringLiteral("setlkwnr"), calls, [&](qsizetype, const DbError* error) {
                if (error)
                    throw *error;
                ++saved;
            });
            result.saveMs.push_back(timer.nsecsElapsed() / 1e6);
            result.savedRows += saved;
            ++result.loops;
        } catch (const DbError& e) {
            if (result.errors++ == 0)
                result.firstError = e.description();
            if (!connection.IsConnected() && !connection.Connect(connectionString))
                return;
        }
    }
}

struct Step {
    int clients;
    double seconds;
    Result total;
};

Step runStep(int clients, double seconds, const QString& connectionString,
             const QStringList& trucks, const QList<Document>& all, bool refreshing)
{
    std::vector<Result> results(size_t(clients), Result{});
    std::atomic<bool> go{false};
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back(client, c, connectionString, std::cref(trucks), std::cref(all),
                             refreshing, std::ref(go), std::ref(deadline),
                             std::ref(results[size_t(c)]));
    // Give the threads time to connect; then all start together.
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 20 * clients));
    QElapsedTimer elapsed;
    deadline = QDeadlineTimer(qint64(seconds * 1000));
    elapsed.start();
    go = true;
    for (std::thread& t : threads)
        t.join();
    Step step{clients, elapsed.nsecsElapsed() / 1e9, {}};
    for (Result& r : results) {
        step.total.loops += r.loops;
        step.total.listedRows += r.listedRows;
        step.total.savedRows += r.savedRows;
        step.total.errors += r.errors;
        if (step.total.firstError.isEmpty())
            step.total.firstError = r.firstError;
        step.total.refreshMs.insert(step.total.refreshMs.end(), r.refreshMs.begin(),
                                    r.refreshMs.end());
        step.total.saveMs.insert(step.total.saveMs.end(), r.saveMs.begin(), r.saveMs.end());
    }
    return step;
}

// A loop is a refresh and a save of 100 rows: the work done per second counts
// each half of it, so that a step cut off in the middle of its loops still
// counts. Saving only, it is the saves.
double loopsPerSecond(const Step& s)
{
    if (s.total.refreshMs.empty())
        return s.total.savedRows / double(Saves) / s.seconds;
    return (double(s.total.refreshMs.size()) + s.total.savedRows / double(Saves)) / 2 / s.seconds;
}

void print(const Step& s, const Step* baseline)
{
    const double refreshes = double(s.total.refreshMs.size()) / s.seconds;
    const double saves = s.total.savedRows / s.seconds;
    std::printf(
        "  %2d client%s: %5.2f loops/s (%5.2f refreshes/s, %6.1f saved rows/s), %d errors\n",
        s.clients, s.clients == 1 ? " " : "s", loopsPerSecond(s), refreshes, saves, s.total.errors);
    std::printf("              refresh median %7.1f ms, p99 %7.1f ms; save median %6.2f ms, "
                "p99 %7.2f ms\n",
                Bench::median(s.total.refreshMs), Bench::percentile(s.total.refreshMs, 0.99),
                Bench::median(s.total.saveMs), Bench::percentile(s.total.saveMs, 0.99));
    if (baseline)
        std::printf("              throughput vs 1 client: x%.2f (saved rows/s: x%.2f)\n",
                    loopsPerSecond(s) / loopsPerSecond(*baseline),
                    double(s.total.savedRows) / s.seconds /
                        (double(baseline->total.savedRows) / baseline->seconds));
    if (!s.total.firstError.isEmpty())
        std::printf("              first error: %s\n", qPrintable(s.total.firstError));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    double seconds = 10;
    const int at = app.arguments().indexOf(QStringLiteral("--seconds"));
    if (at > 0)
        seconds = app.arguments().value(at + 1).toDouble();
    // The demo data hold 3,001 documents of company 1: with these about 10,000.
    // All clients come from one address, and connect at once.
    TestServer server({QStringLiteral("--generate"), QStringLiteral("7000"),
                       QStringLiteral("--sign-on-max-per-address"), QStringLiteral("100")});
    if (!server.start()) {
        std::fprintf(stderr, "server did not start:\n%s\n", qPrintable(server.log()));
        return 1;
    }
    const QStringList trucks = truckKeys(server.connectionString());
    if (trucks.isEmpty()) {
        std::fprintf(stderr, "no trucks\n");
        return 1;
    }
    NetConnection reader;
    QList<Document> all;
    if (reader.Connect(server.connectionString()) && demoAnmelden(reader))
        all = refresh(reader);
    reader.Disconnect();
    int errors = 0;
    for (const bool refreshing : {true, false}) {
        if (refreshing)
            std::printf("clients at once, each: refresh of all documents (about 10,000), then "
                        "a save of %d rows; %.0f s per step\n",
                        Saves, seconds);
        else
            std::printf("clients at once, each: saves of %d rows only; %.0f s per step\n", Saves,
                        seconds);
        const Step one = runStep(1, seconds, server.connectionString(), trucks, all, refreshing);
        print(one, nullptr);
        errors += one.total.errors;
        for (const int clients : {2, 50}) {
            const Step step =
                runStep(clients, seconds, server.connectionString(), trucks, all, refreshing);
            print(step, &one);
            errors += step.total.errors;
        }
    }
    return errors == 0 ? 0 : 1;
}
