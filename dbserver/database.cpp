#include "database.h"

#include "schema.h"
#include "servererror.h"

#include <messages.h>

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace
{
QAtomicInteger<quint64> g_connectionCounter;

bool exec(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}
} // namespace

Database::Database(QString connectionName, QString path)
    : m_name(std::move(connectionName)), m_path(std::move(path)),
      m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name))
{
}

Database::~Database()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

std::unique_ptr<Database> Database::open(const QString& path, bool create, QString* error)
{
    const QString name =
        QStringLiteral("dorvanel-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<Database> database(new Database(name, path));
    QSqlDatabase& db = database->m_db;

    // mode=rw makes SQLite refuse to create a missing file.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        *error = db.lastError().text();
        return nullptr;
    }
    // synchronous=FULL: in WAL mode NORMAL may lose the last commits on power loss.
    if (!exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error) ||
        !exec(db, QStringLiteral("PRAGMA synchronous=FULL"), error) ||
        !exec(db, QStringLiteral("PRAGMA foreign_keys=ON"), error))
        return nullptr;
    if (!Schema::upgrade(db, error))
        return nullptr;
    return database;
}

void execOrThrow(QSqlQuery& query)
{
    if (!query.exec())
        throw ServerError(Wire::Error::Storage,
                          QStringLiteral("Datenbankfehler: %1").arg(query.lastError().text()));
}

WriteTransaction::WriteTransaction(QSqlDatabase& db) : m_db(db)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw ServerError(Wire::Error::Storage,
                          QStringLiteral("Datenbankfehler: %1").arg(query.lastError().text()));
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    if (m_open) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

void WriteTransaction::commit()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("COMMIT")))
        throw ServerError(Wire::Error::Storage,
                          QStringLiteral("Datenbankfehler: %1").arg(query.lastError().text()));
    m_open = false;
}
