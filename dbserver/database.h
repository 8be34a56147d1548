#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>

// One open SQLite connection to a namespace's database file, with its own
// connection name so that every thread can hold its own. Closed on destruction.
class Database
{
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file (creating it only when create is true), sets WAL, foreign
    // keys, durable commits and a busy timeout, and brings the schema up to date.
    // Gives null with the reason in error on failure.
    static std::unique_ptr<Database> open(const QString& path, bool create, QString* error);

    QSqlDatabase& db() { return m_db; }
    const QString& path() const { return m_path; }

private:
    Database(QString connectionName, QString path);

    QString m_name;
    QString m_path;
    QSqlDatabase m_db;
};

// Runs a statement with bound values; throws ServerError(Storage) on failure.
void execOrThrow(QSqlQuery& query);

// An immediate write transaction that rolls back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(QSqlDatabase& db);
    ~WriteTransaction();
    void commit();

private:
    QSqlDatabase& m_db;
    bool m_open = false;
};
