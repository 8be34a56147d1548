/*
 * Reads the refresh's rows through libpq on a connection of its own. The connection uses the host,
 * port, database, user and password of a Qt connection and that connection's search_path, so the
 * same tables are found. read turns "?" placeholders into numbered ones, runs the query with text
 * parameters and touches every value of the requested columns. Without DORVANEL_BENCH_LIBPQ
 * nothing connects, isOpen is false and read returns -1.
 */
#include "pgfloor.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <vector>

#ifdef DORVANEL_BENCH_LIBPQ
#include <libpq-fe.h>

PgFloor::PgFloor(QSqlDatabase& db)
{
    QSqlQuery path(db);
    // The search path is read before connecting, so if that fails m_connection stays null and
    // isOpen reports false.
    if (!path.exec(QStringLiteral("SHOW search_path")) || !path.next())
        return;
    const QByteArray options = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                   .arg(db.hostName())
                                   .arg(db.port())
                                   .arg(db.databaseName(), db.userName(), db.password())
                                   .toUtf8();
    m_connection = PQconnectdb(options.constData());
    const QByteArray setPath = "SET search_path TO " + path.value(0).toString().toUtf8();
    PGresult* result = nullptr;
    // SET is sent only on a good connection; otherwise result stays null and the failed connection
    // is finished and nulled.
    if (PQstatus(m_connection) == CONNECTION_OK)
        result = PQexec(m_connection, setPath.constData());
    if (!result || PQresultStatus(result) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(m_connection));
        PQfinish(m_connection);
        m_connection = nullptr;
    }
    PQclear(result);
}

PgFloor::~PgFloor()
{
    if (m_connection)
        PQfinish(m_connection);
}

int PgFloor::read(const QString& sql, const QStringList& values, int columns)
{
    if (!m_connection)
        return -1;
    // "?" becomes $1, $2, ... in order.
    QString numbered;
    int parameter = 0;
    // Each "?" is numbered in order of appearance, e.g. "a = ? AND b IN (?,?)" becomes "a = $1 AND
    // b IN ($2,$3)".
    for (const QChar c : sql)
        numbered += c == u'?' ? QStringLiteral("$%1").arg(++parameter) : QString(c);
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    for (const QString& value : values)
        texts.push_back(value.toUtf8());
    // Pointers are taken only after texts is complete, and texts lives until after PQexecParams.
    for (const QByteArray& text : texts)
        pointers.push_back(text.constData());
    // Null types, lengths and formats send every parameter as text and let the server infer its
    // type; the final 0 asks for text results.
    PGresult* result =
        PQexecParams(m_connection, numbered.toUtf8().constData(), int(pointers.size()), nullptr,
                     pointers.data(), nullptr, nullptr, 0);
    int rows = -1;
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        rows = PQntuples(result);
        for (int r = 0; r < rows; ++r) {
            // Values are fetched only to touch them, so the floor pays for reaching every cell as
            // a client would.
            for (int c = 0; c < columns; ++c) {
                PQgetvalue(result, r, c);
                PQgetlength(result, r, c);
            }
        }
    } else {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(m_connection));
    }
    PQclear(result);
    return rows;
}
#else
PgFloor::PgFloor(QSqlDatabase&) {}

PgFloor::~PgFloor() = default;

int PgFloor::read(const QString&, const QStringList&, int)
{
    return -1;
}
#endif
