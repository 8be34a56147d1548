// Refresh of about 100,000 documents in the real main window (offscreen),
// in both modes ("nur nicht zugeordnete" and all documents), against a real
// dorvanel-server: from Timer1's tick to the filled and painted list.
// Baseline of the same run: a plain loop reading the same rows straight from
// the server's storage (the storage floor): its SQLite file, or its schema on
// PostgreSQL when DORVANEL_TEST_POSTGRES is set. Also printed: the same rows
// read through the connector without any list, and a second floor: the rows
// read through SQLite's own C interface, or through libpq on PostgreSQL. "--double" adds the same
// refresh against the in-process server double; "--wan MS,MBIT" the same
// refresh through a proxy with that one-way delay and bandwidth.
#include "benchutil.h"
#include "benchwindow.h"
#include "pgfloor.h"
#include "sqlitefloor.h"
#include "wanproxy.h"

#include "fmstart.h"
#include "global.h"
#include "verbindung.h"

#include "listgrid.h"

#include <database.h>
#include <testbackend.h>
#include <testserver.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

namespace
{
constexpr int Runs = 5;
const QString Types = QStringLiteral("BV,SR,LS,AU");

double medianMs(const std::function<void()>& run)
{
    return Bench::medianMs(Runs, run);
}

// The rows a refresh lists, straight from the server's storage.
QString floorSql(bool onlyUnassigned)
{
    return QStringLiteral("SELECT d.doc_type, d.doc_number, d.doc_date, t.description"
                          " FROM documents d LEFT JOIN trucks t"
                          "  ON t.company = d.company AND t.truck_key = d.truck_key"
                          " WHERE d.company = ? AND d.doc_date >= ?%1"
                          "  AND d.doc_type IN (?,?,?,?)"
                          " ORDER BY d.doc_date, d.doc_type, d.doc_number")
        .arg(onlyUnassigned ? QStringLiteral(" AND d.truck_key IS NULL") : QString());
}

QStringList floorValues()
{
    return QStringList{QStringLiteral("1"), QStringLiteral("")} + Types.split(QLatin1Char(','));
}

int floorColumns(bool onlyUnassigned)
{
    return onlyUnassigned ? 3 : 4;
}

// Those rows read by a plain loop, on a connection of its own.
int storageFloor(QSqlDatabase& db, bool onlyUnassigned)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(floorSql(onlyUnassigned));
    for (const QString& value : floorValues())
        query.addBindValue(value);
    if (!query.exec())
        return -1;
    QStringList texts;
    const int columns = floorColumns(onlyUnassigned);
    int rows = 0;
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            texts.append(query.value(c).toString());
        ++rows;
    }
    return rows;
}

// What a refresh reads through the connector, without building a list.
int connectorRead(bool onlyUnassigned)
{
    Verbinden(false);
    const QVariantList arguments{global.gFirma, QString(), Types};
    DbResultSetPtr query;
    int rows = 0;
    if (onlyUnassigned) {
        query = factory().OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"));
        query->Execute(arguments);
        while (query->Next()) {
            for (int c = 1; c <= 3; ++c)
                query->Column(c).toString();
            ++rows;
        }
    } else {
        DbObjectPtr lkw = factory().ClassObject(QStringLiteral("Auftrag.Lkw"));
        const QVariant list = lkw->call(QStringLiteral("listelkwtmp"), arguments);
        query = factory().OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
        query->Execute(QVariantList{list});
        while (query->Next()) {
            query->Column(1).toString();
            ++rows;
        }
        ObjektSchliessen(lkw);
    }
    ObjektSchliessen(query);
    return rows;
}

const char* backend()
{
    return TestBackend::isPostgres() ? "PostgreSQL" : "SQLite";
}

const char* modeName(bool onlyUnassigned)
{
    return onlyUnassigned ? "nur nicht zugeordnete" : "alle";
}

// The refresh through a proxy that stands for a wide-area link, against its
// floor: one round trip (the connection is open) and the bytes it carried.
bool measureWan(BenchWindow& window, const TestServer& server, bool onlyUnassigned,
                WanProxy::Link link)
{
    WanProxy proxy(server.port(), link);
    if (!proxy.listen())
        return false;
    window.useServer(proxy.connectionString());
    Verbinden(false);
    WanProxy::Traffic traffic;
    int listed = 0;
    const double refresh = medianMs([&] {
        proxy.resetTraffic();
        listed = window.refresh(onlyUnassigned, Types);
        traffic = proxy.traffic();
    });
    window.useServer(server.connectionString());
    if (listed < 0)
        return false;
    const double floor = proxy.floorMs(traffic, 1);
    std::printf("    at %d ms one way, %g Mbit/s: %d rows, %lld bytes to the client, %d round "
                "trips\n",
                link.oneWayMs, link.megabitsPerSecond, listed,
                static_cast<long long>(traffic.toClient), traffic.roundTrips);
    std::printf("      floor (1 round trip + bytes):     %8.1f ms\n", floor);
    std::printf("      tick to filled, painted list:     %8.1f ms  (x%.2f; aim <= x1.5)\n", refresh,
                refresh / floor);
    std::fflush(stdout);
    return true;
}

bool measureReal(BenchWindow& window, bool onlyUnassigned, const char* generate,
                 const std::optional<WanProxy::Link>& wan)
{
    TestServer server({QStringLiteral("--generate"), QString::fromLatin1(generate)});
    if (!server.start()) {
        std::fprintf(stderr, "dorvanel-server did not start:\n%s\n", qPrintable(server.log()));
        return false;
    }
    window.useServer(server.connectionString());
    const std::unique_ptr<Database> storage = server.openNamespace();
    if (!storage)
        return false;
    QSqlDatabase& db = storage->db();
    int floorRows = 0;
    int listed = 0;
    int read = 0;
    int cRows = -1;
    storageFloor(db, onlyUnassigned); // warms the page cache for both
    window.refresh(onlyUnassigned, Types);
    const double floor = medianMs([&] { floorRows = storageFloor(db, onlyUnassigned); });
    // The C interface: SQLite's own on the server's file, or libpq on its schema.
    const bool postgres = TestBackend::isPostgres();
    double sqlite = 0;
    const auto cRead = [&](auto& floorReader) {
        if (floorReader.isOpen())
            sqlite = medianMs([&] {
                cRows = floorReader.read(floorSql(onlyUnassigned), floorValues(),
                                         floorColumns(onlyUnassigned));
            });
    };
    if (postgres) {
        PgFloor connection(db);
        cRead(connection);
    } else {
        SqliteFloor file(db.databaseName());
        cRead(file);
    }
    const double refresh = medianMs([&] { listed = window.refresh(onlyUnassigned, Types); });
    const double connector = medianMs([&] { read = connectorRead(onlyUnassigned); });
    if (listed != floorRows || read != floorRows || (cRows >= 0 && cRows != floorRows)) {
        std::printf("  FEHLER: %d rows listed, %d read, %d in the storage, %d through the C "
                    "interface\n",
                    listed, read, floorRows, cRows);
        return false;
    }
    std::printf("  %s: %d rows\n", modeName(onlyUnassigned), listed);
    const char* cInterface = postgres ? "libpq" : "SQLite C interface";
    if (cRows >= 0)
        std::printf("    %-36s%8.1f ms\n",
                    qPrintable(QStringLiteral("%1 (floor):").arg(cInterface)), sqlite);
    else
        std::printf("    %s: not built (%s missing)\n", cInterface,
                    postgres ? "libpq-dev" : "libsqlite3-dev");
    std::printf("    %-10s plain loop (baseline):   %8.1f ms\n", backend(), floor);
    std::printf("    connector read, no list:            %8.1f ms  (x%.2f)\n", connector,
                connector / floor);
    std::printf("    tick to filled, painted list:       %8.1f ms  (x%.2f; aim <= 500 ms and "
                "<= x3)\n",
                refresh, refresh / floor);
    if (cRows >= 0)
        std::printf("      %-45sx%.2f; aim <= 250 ms and <= x2\n",
                    postgres ? "against libpq:" : "against the C interface:", refresh / sqlite);
    std::fflush(stdout);
    return !wan || measureWan(window, server, onlyUnassigned, *wan);
}

// The same refresh against the in-process server double, whose rows cost
// nothing to produce: what the client alone spends.
void measureDouble(BenchWindow& window)
{
    constexpr int Documents = 100000;
    MemoryServer::Rows documents;
    MemoryServer::Rows records;
    const QStringList types{"BV", "SR", "LS"};
    for (int i = 0; i < Documents; ++i) {
        const QString type = types.at(i % 3);
        const QString date = QDate(2026, 1, 1).addDays(i % 365).toString("dd.MM.yyyy");
        documents.append({type, qint64(1000 + i), date});
        records.append({type + '`' + QString::number(1000 + i) + '`' + date + '`' +
                        (i % 3 ? QStringLiteral("MAN TGX 18.510 Müller") : QString())});
    }
    window.session().server = MemoryServer::install();
    auto& server = *window.session().server;
    server.queries.insert("Auftrag.Lkw.ParLkw", [](const QVariantList&) {
        return MemoryServer::Rows{{"01", "MAN TGX 18.510 M}ller"}};
    });
    server.queries.insert("Auftrag.Lkw.ListeLkw", [&](const QVariantList&) { return documents; });
    server.queries.insert("QN.XW.Liste", [&](const QVariantList&) { return records; });
    server.classMethods.insert("Auftrag.Lkw.listelkwtmp",
                               [](const QVariantList&) { return QVariant(qint64(1)); });
    window.useServer(QStringLiteral("cn_iptcp:127.0.0.1[1973]:QUARNO"));
    for (const bool onlyUnassigned : {true, false}) {
        int rows = 0;
        const double read = medianMs([&] { rows = connectorRead(onlyUnassigned); });
        int listed = 0;
        const double refresh = medianMs([&] { listed = window.refresh(onlyUnassigned, Types); });
        std::printf("  server double, %s: %d rows listed\n", modeName(onlyUnassigned), listed);
        std::printf("    read rows only (baseline):          %8.1f ms\n", read);
        std::printf("    tick to filled, painted list:       %8.1f ms  (x%.2f)\n", refresh,
                    refresh / read);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchWindow window;

    const std::optional<WanProxy::Link> wan = WanProxy::linkFromArguments(app.arguments());
    std::printf("refresh: median of %d runs, server on %s\n", Runs, backend());
    // The demo data hold 3,001 documents of company 1; about two thirds of the
    // generated ones have no truck. One server per mode, each with some 100,000.
    if (!measureReal(window, true, "147000", wan) || !measureReal(window, false, "97000", wan))
        return 1;
    if (app.arguments().contains(QStringLiteral("--double")))
        measureDouble(window);
    return 0;
}
