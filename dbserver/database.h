#pragma once

#include "passwordhash.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>

struct PostgresParams;

// One open connection to a namespace's database, with its own connection
// name so that every thread can hold its own. Closed on destruction.
class Database
{
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the SQLite file (creating it only when create is true), sets WAL,
    // foreign keys, durable commits and a busy timeout, and brings the schema up
    // to date. Gives null with the reason in error on failure.
    // With unfinished, a namespace this open makes stays hidden from clients
    // until its maker calls Schema::markFinished() in its filling transaction.
    static std::unique_ptr<Database> open(const QString& path, bool create,
                                          const PasswordHash& passwords, QString* error,
                                          bool unfinished = false);
    // Opens the namespace's schema on PostgreSQL (creating it only when create
    // is true) and brings it up to date. missing tells that it does not exist.
    static std::unique_ptr<Database> openPostgres(const PostgresParams& params,
                                                  const QString& schema, bool create,
                                                  const PasswordHash& passwords, QString* error,
                                                  bool* missing = nullptr, bool unfinished = false);

    // The lock file that an import into the SQLite file holds while it runs;
    // clients' writes are refused meanwhile instead of waiting for it.
    static QString importLockPath(const QString& path);

    // True when the SQLite file or its folder takes no writes from this process
    // (a read-only mount, missing permissions): it is opened read-only.
    static bool isReadOnly(const QString& path);

    // A plain connection to the PostgreSQL database, in no namespace.
    static std::unique_ptr<Database> connectPostgres(const PostgresParams& params, QString* error);

    QSqlDatabase& db() { return m_db; }
    const QString& path() const { return m_path; }
    // How this namespace's passwords are hashed.
    const PasswordHash& passwords() const { return m_passwords; }
    // True when this open made the namespace (it had no schema yet), or, for
    // an open that may create, found it unfinished: its opener fills it.
    bool created() const { return m_created; }
    // True when the namespace's maker has not committed its data (or, opened
    // without create, it has no schema yet): it is not there for clients.
    bool unfinished() const { return m_unfinished; }

private:
    Database(const QString& driver, QString connectionName, QString path);
    // Brings the schema up to date and notes whether this open made it.
    bool upgradeSchema(bool create, bool unfinished, QString* error);

    QString m_name;
    QString m_path;
    QSqlDatabase m_db;
    PasswordHash m_passwords;
    bool m_created = false;
    bool m_unfinished = false;
};

// Throws ServerError(Storage) for a failed statement: "Datenbankfehler: " and
// what failed in German (full, read-only, locked, a broken rule, ...); the
// engine's own text goes to the server's log.
[[noreturn]] void throwStorageError(const QSqlError& error);
// Runs a statement with bound values; throws ServerError(Storage) on failure.
void execOrThrow(QSqlQuery& query);

// A write transaction that rolls back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(QSqlDatabase& db);
    ~WriteTransaction();
    void commit();

private:
    void release();

    QSqlDatabase& m_db;
    QMutex* m_writer = nullptr;
    bool m_open = false;
    bool m_nested = false; // inside another write transaction of this thread: the outer one decides
    bool m_counted = false; // counted in this thread's depth of write transactions
};

// A savepoint inside an open write transaction: what runs after it is kept
// or undone on its own. Undone unless released; throws ServerError(Storage)
// when the engine refuses, which leaves the transaction to be rolled back.
class Savepoint
{
public:
    explicit Savepoint(QSqlDatabase& db);
    ~Savepoint();
    void release();
    void rollback();

private:
    // Back to the savepoint, which then ends; false when the engine refuses.
    static bool undo(QSqlQuery& query);

    QSqlDatabase& m_db;
    bool m_open = true;
};
