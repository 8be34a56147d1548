#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;
struct pg_conn;

// The refresh's rows read through libpq (prepare, execute, every value as
// text) from the schema the server uses, on a connection of its own: the floor
// below any Qt layer when the server runs on PostgreSQL.
class PgFloor
{
public:
    // Connects as the server's storage connection db does, in the same schema.
    explicit PgFloor(QSqlDatabase& db);
    ~PgFloor();
    PgFloor(const PgFloor&) = delete;
    PgFloor& operator=(const PgFloor&) = delete;

    // False when the connection failed or the benchmark was built without libpq-dev.
    bool isOpen() const { return m_connection != nullptr; }

    // The rows read; sql takes its values as "?" in order. -1 on an error (written to stderr).
    int read(const QString& sql, const QStringList& values, int columns);

private:
    pg_conn* m_connection = nullptr;
};
