// "Speichern" of 1,000 changed rows in the real main window (offscreen): each
// row one "setlkwnr" through the connector to a real dorvanel-server, all sent
// at once; the server commits them durably, those that arrived together with
// one commit, before it answers. Baseline of the same run: 1,000
// single-row UPDATEs, each its own transaction, through libpq over TCP
// loopback: to a throwaway PostgreSQL cluster with its default durability, or,
// when the server itself runs on PostgreSQL (DORVANEL_TEST_POSTGRES), to a
// schema of its own in the server's database. At the end the server is killed
// (SIGKILL) and its storage must hold every acknowledged assignment.
// "--wan MS,MBIT" adds one more "Speichern" through a proxy with that one-way
// delay and bandwidth, printed against its floor.
#include "benchutil.h"
#include "benchwindow.h"
#include "pgcluster.h"

#include "fmstart.h"
#include "verbindung.h"
#include "wanproxy.h"

#include "listgrid.h"

#include <database.h>
#include <testbackend.h>
#include <testserver.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>
#include <libpq-fe.h>
#include <optional>
#include <signal.h>

namespace
{
constexpr int Rows = 1000;
constexpr int Runs = 3;

struct Expected {
    QString type;
    qint64 number;
    QString truck;
};

// Assigns the truck in row truckRow of the truck list to the first Rows
// documents, as the dispatcher does: double-click on the truck, the next
// document is selected.
QList<Expected> assign(BenchWindow& window, int truckRow)
{
    ListGrid* documents = window.documents();
    ListGrid* trucks = window.trucks();
    documents->setSelectedIndex(0);
    trucks->setSelectedIndex(truckRow);
    for (int i = 0; i < Rows; ++i)
        Q_EMIT trucks->rowDoubleClicked(truckRow);
    QList<Expected> expected;
    for (int i = 0; i < Rows; ++i) {
        const QString key = documents->rowText(i).section(QLatin1Char('\n'), 0, 0);
        expected.append({key.section(QLatin1Char(' '), 0, 0),
                         key.section(QLatin1Char(' '), -1).toLongLong(), documents->rowTag(i)});
    }
    return expected;
}

int taggedRows(ListGrid* list)
{
    int n = 0;
    for (int i = 0; i < list->rowCount(); ++i)
        n += list->rowTag(i).isEmpty() ? 0 : 1;
    return n;
}

// Rows of the server's storage that do not hold the expected truck.
int missing(const TestServer& server, const QList<Expected>& expected)
{
    const std::unique_ptr<Database> storage = server.openNamespace();
    if (!storage)
        return int(expected.size());
    QSqlQuery query(storage->db());
    query.prepare(QStringLiteral("SELECT truck_key FROM documents"
                                 " WHERE company = '1' AND doc_type = ? AND doc_number = ?"));
    int wrong = 0;
    for (const Expected& e : expected) {
        query.addBindValue(e.type);
        query.addBindValue(e.number);
        if (!query.exec() || !query.next() || query.value(0).toString() != e.truck)
            ++wrong;
    }
    return wrong;
}

class Postgres
{
public:
    explicit Postgres(const QString& info) : m_db(PQconnectdb(info.toUtf8().constData())) {}
    ~Postgres()
    {
        if (!m_schema.isEmpty())
            exec(("DROP SCHEMA " + m_schema + " CASCADE").constData());
        PQfinish(m_db);
    }

    bool ok() const { return PQstatus(m_db) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_db)).trimmed(); }

    bool exec(const char* sql)
    {
        PGresult* result = PQexec(m_db, sql);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return done;
    }

    // In a database shared with the server: a schema of its own, dropped at the end.
    bool setUp(const QByteArray& schema)
    {
        if (!schema.isEmpty()) {
            if (!exec(("CREATE SCHEMA " + schema).constData()))
                return false;
            m_schema = schema;
            if (!exec(("SET search_path TO " + schema).constData()))
                return false;
        }
        if (!exec("CREATE TABLE documents (company text NOT NULL, doc_type text NOT NULL,"
                  " doc_number bigint NOT NULL, doc_date date NOT NULL, truck_key text,"
                  " PRIMARY KEY (company, doc_type, doc_number))") ||
            !exec("INSERT INTO documents SELECT '1', 'BV', g, current_date, NULL"
                  " FROM generate_series(1, 1000) g"))
            return false;
        PGresult* result = PQprepare(m_db, "setlkw",
                                     "UPDATE documents SET truck_key = $1"
                                     " WHERE company = $2 AND doc_type = $3 AND doc_number = $4",
                                     4, nullptr);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return done;
    }

    // Each UPDATE commits on its own (autocommit).
    bool updates(int run)
    {
        const QByteArray truck = QByteArray::number(run % 20 + 1);
        for (int i = 1; i <= Rows; ++i) {
            const QByteArray number = QByteArray::number(i);
            const char* values[] = {truck.constData(), "1", "BV", number.constData()};
            PGresult* result = PQexecPrepared(m_db, "setlkw", 4, values, nullptr, nullptr, 0);
            const bool done = PQresultStatus(result) == PGRES_COMMAND_OK &&
                              qstrcmp(PQcmdTuples(result), "1") == 0;
            PQclear(result);
            if (!done)
                return false;
        }
        return true;
    }

private:
    PGconn* m_db;
    QByteArray m_schema;
};

// libpq takes the server's URL without its query (schema_prefix is ours).
QString libpqInfo(const QString& databaseUrl)
{
    QUrl url(databaseUrl);
    url.setQuery(QString());
    return url.toString();
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dorvanel-server did not start:\n%s\n", qPrintable(server.log()));
        return 1;
    }
    // On SQLite a cluster of its own; on PostgreSQL the server's own database.
    std::unique_ptr<PgCluster> cluster;
    QString info;
    QByteArray schema;
    if (TestBackend::isPostgres()) {
        info = libpqInfo(TestBackend::postgresUrl());
        schema = "bench_speichern_" + QByteArray::number(QCoreApplication::applicationPid());
    } else {
        cluster = std::make_unique<PgCluster>();
        if (!cluster->start()) {
            std::fprintf(stderr, "PostgreSQL did not start: %s\n", qPrintable(cluster->error()));
            return 1;
        }
        info = cluster->connectionInfo();
    }
    Postgres pg(info);
    if (!pg.ok() || !pg.setUp(schema)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(pg.error()));
        return 1;
    }

    BenchWindow window;
    window.useServer(server.connectionString());
    if (window.refresh(false, QStringLiteral("BV,SR,LS,AU")) < Rows)
        return 1;
    window.window()->lkw_par_lesen();
    const int trucks = window.trucks()->rowCount();
    if (trucks < 3) {
        std::fprintf(stderr, "too few trucks\n");
        return 1;
    }

    std::vector<double> dorvanel;
    std::vector<double> postgres;
    QList<Expected> expected;
    for (int run = 0; run < Runs; ++run) {
        // A different truck each run, so that every row changes.
        expected = assign(window, 1 + run % (trucks - 1));
        if (taggedRows(window.documents()) != Rows) {
            std::fprintf(stderr, "assigning failed: %s\n", qPrintable(window.messages()));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const bool saved = window.save();
        dorvanel.push_back(timer.nsecsElapsed() / 1e6);
        if (!saved || taggedRows(window.documents()) != 0)
            return 1;

        timer.start();
        if (!pg.updates(run)) {
            std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(pg.error()));
            return 1;
        }
        postgres.push_back(timer.nsecsElapsed() / 1e6);
    }

    // Once more through the proxy, if asked for: a single run, as it takes at
    // least a round trip per row today.
    const std::optional<WanProxy::Link> wan = WanProxy::linkFromArguments(app.arguments());
    double wanMs = 0;
    WanProxy::Traffic traffic;
    std::unique_ptr<WanProxy> proxy;
    if (wan) {
        proxy = std::make_unique<WanProxy>(server.port(), *wan);
        if (!proxy->listen())
            return 1;
        window.useServer(proxy->connectionString());
        Verbinden(false);
        expected = assign(window, 1 + Runs % (trucks - 1));
        proxy->resetTraffic();
        QElapsedTimer timer;
        timer.start();
        const bool saved = window.save();
        wanMs = timer.nsecsElapsed() / 1e6;
        traffic = proxy->traffic();
        if (!saved || taggedRows(window.documents()) != 0)
            return 1;
    }

    // Everything acknowledged must be in the file after a hard kill.
    ::kill(pid_t(server.processId()), SIGKILL);
    server.stop();
    const int lost = missing(server, expected);

    const double ours = Bench::median(dorvanel);
    const double theirs = Bench::median(postgres);
    std::printf("Speichern of %d changed rows, median of %d runs, server on %s\n", Rows, Runs,
                TestBackend::isPostgres() ? "PostgreSQL" : "SQLite");
    std::printf("  PostgreSQL, %d UPDATEs via libpq (baseline): %8.1f ms  (%.2f ms/row)\n", Rows,
                theirs, theirs / Rows);
    std::printf("  dorvanel, Speichern in the main window:       %8.1f ms  (%.2f ms/row; x%.2f; "
                "aim <= x%.1f)\n",
                ours, ours / Rows, ours / theirs, TestBackend::isPostgres() ? 0.5 : 0.2);
    if (wan) {
        // Unavoidable: one round trip for all rows, as the requests go out
        // without waiting for the answers.
        const double floor = proxy->floorMs(traffic, 1);
        const double perRow = proxy->floorMs(traffic, Rows);
        std::printf("  at %d ms one way, %g Mbit/s, one run: %lld bytes to the server, %lld "
                    "back, %d round trips\n",
                    wan->oneWayMs, wan->megabitsPerSecond, static_cast<long long>(traffic.toServer),
                    static_cast<long long>(traffic.toClient), traffic.roundTrips);
        std::printf("    floor (1 round trip + bytes):                %8.1f ms\n", floor);
        std::printf("    one round trip per row + bytes:              %8.1f ms\n", perRow);
        std::printf("    dorvanel, Speichern in the main window:      %8.1f ms  (x%.2f of the "
                    "floor; aim <= 1,000 ms at 20 ms round trip)\n",
                    wanMs, wanMs / floor);
    }
    std::printf("  after SIGKILL of the server: %d of %d acknowledged rows missing\n", lost, Rows);
    return lost == 0 ? 0 : 1;
}
