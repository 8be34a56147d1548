#include "database.h"

#include "postgresparams.h"
#include "schema.h"
#include "servererror.h"
#include "serverlog.h"
#include "sqldialect.h"
#include "storageerror.h"

#include <messages.h>

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <map>
#include <memory>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace
{
QAtomicInteger<quint64> g_connectionCounter;

// How much of a namespace's SQLite file is read mapped.
constexpr qint64 kMappedBytes = 256 * 1024 * 1024;
// A WAL file that a large transaction grew past this is cut back to it after
// the next checkpoint.
constexpr qint64 kWalSizeLimit = 64 * 1024 * 1024;

// One writer at a time per SQLite file in this process. Writers queue on a mutex
// instead of polling SQLite's busy handler, which under load lets some of them
// wait past the busy timeout ("database is locked") while others get in first.
QMutex* sqliteWriter(const QString& file)
{
    static QMutex guard;
    static std::map<QString, std::unique_ptr<QMutex>> writers;
    QMutexLocker locker(&guard);
    std::unique_ptr<QMutex>& writer = writers[file];
    if (!writer)
        writer = std::make_unique<QMutex>();
    return writer.get();
}

QString nextConnectionName()
{
    return QStringLiteral("dorvanel-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
}

bool exec(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

// Switching to WAL needs the file to itself; SQLite does not wait for that,
// so a second server opening a file that another one is just making tries again.
bool switchToWal(QSqlDatabase& db, QString* error)
{
    for (int attempt = 0;; ++attempt) {
        if (exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error))
            return true;
        if (attempt == 200 || !error->contains(QLatin1String("locked")))
            return false;
        QThread::msleep(50);
    }
}

// A database that an older server made may be open to others, and SQLite gives
// its -wal and -shm files the database's mode: all three become the owner's alone.
void restrictToOwner(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QByteArray file = QFile::encodeName(path + suffix);
        struct stat info = {};
        if (::stat(file.constData(), &info) == 0 && (info.st_mode & 077) != 0)
            ::chmod(file.constData(), info.st_mode & 0700);
    }
}

// SQLite deletes the -wal and -shm files when the last connection closes and
// makes them anew at the next open, which a full disk refuses for the -shm
// file: nobody could even read the namespace then. Kept, they need no new
// space. Whichever connection closes last decides, so each one keeps them. The
// size limit empties the WAL once that close has copied it into the database,
// so that no old frames lie beside it (a database put back from a backup
// never meets them).
bool keepWalFiles(QSqlDatabase& db, QString* error)
{
    const QVariant handle = db.driver()->handle();
    int keep = 1;
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0 ||
        sqlite3_file_control(*static_cast<sqlite3* const*>(handle.constData()), "main",
                             SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) {
        *error = QStringLiteral("WAL-Dateien können nicht behalten werden");
        return false;
    }
    return exec(db, QStringLiteral("PRAGMA journal_size_limit=%1").arg(kWalSizeLimit), error);
}

// Whether the schema holds a namespace (its version table is there).
bool hasNamespace(QSqlDatabase& db, const QString& schema, QString* error, bool* found)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM pg_catalog.pg_tables"
                                 " WHERE schemaname = ? AND tablename = 'schema_version'"));
    query.addBindValue(schema);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    *found = query.next();
    return true;
}

// Concurrent CREATE SCHEMA IF NOT EXISTS can still collide, hence the lock.
bool createSchema(QSqlDatabase& db, const QString& schema, QString* error)
{
    if (!exec(db, QStringLiteral("BEGIN"), error))
        return false;
    const bool ok =
        exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SqlDialect::kSchemaLock),
             error) &&
        exec(db,
             QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(PostgresParams::quoted(schema)),
             error);
    QString ignored;
    if (!ok) {
        exec(db, QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    return exec(db, QStringLiteral("COMMIT"), error);
}
} // namespace

Database::Database(const QString& driver, QString connectionName, QString path)
    : m_name(std::move(connectionName)), m_path(std::move(path)),
      m_db(QSqlDatabase::addDatabase(driver, m_name))
{
}

Database::~Database()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

std::unique_ptr<Database> Database::open(const QString& path, bool create,
                                         const PasswordHash& passwords, QString* error,
                                         bool unfinished)
{
    std::unique_ptr<Database> database(
        new Database(QStringLiteral("QSQLITE"), nextConnectionName(), path));
    database->m_passwords = passwords;
    QSqlDatabase& db = database->m_db;

    // A file or data folder this process may not write is served read-only.
    // SQLite reads a WAL database in a folder where it can't make its -shm file
    // only when told that nobody changes the file; with commits left in the
    // -wal file that would hide them, so then it reads through the files that are there.
    const QFileInfo file(path);
    const bool readOnly = isReadOnly(path);
    QString mode = create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw");
    if (readOnly) {
        mode = QStringLiteral("mode=ro");
        if (!QFileInfo(file.absolutePath()).isWritable() &&
            QFileInfo(path + QStringLiteral("-wal")).size() == 0)
            mode += QStringLiteral("&immutable=1");
    }
    if (!readOnly)
        restrictToOwner(file.absoluteFilePath());
    // mode=rw makes SQLite refuse to create a missing file.
    QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    url.setQuery(mode);
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        *error = db.lastError().text();
        return nullptr;
    }
    // synchronous=FULL: in WAL mode NORMAL may lose the last commits on power loss.
    if (!readOnly && (!keepWalFiles(db, error) || !switchToWal(db, error) ||
                      !exec(db, QStringLiteral("PRAGMA synchronous=FULL"), error)))
        return nullptr;
    if (!exec(db, QStringLiteral("PRAGMA foreign_keys=ON"), error))
        return nullptr;
    // The document lists read most of the file. SQLite's own page cache holds
    // far less, so each list would copy it from the system's cache again, page
    // by page: mapped, pages are read where they lie, shared by all connections.
    if (!exec(db, QStringLiteral("PRAGMA mmap_size=%1").arg(kMappedBytes), error))
        return nullptr;
    if (!database->upgradeSchema(create, unfinished, error))
        return nullptr;
    return database;
}

bool Database::isReadOnly(const QString& path)
{
    const QFileInfo file(path);
    return file.exists() && (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable());
}

bool Database::upgradeSchema(bool create, bool unfinished, QString* error)
{
    // A file without schema is a namespace whose maker did not get far.
    if (!create && Schema::version(m_db) == 0) {
        m_unfinished = true;
        return true;
    }
    int previous = 0;
    if (!Schema::upgrade(m_db, m_passwords, error, &previous, unfinished))
        return false;
    m_unfinished = Schema::isUnfinished(m_db);
    m_created = previous == 0 || (create && m_unfinished);
    return true;
}

std::unique_ptr<Database> Database::connectPostgres(const PostgresParams& params, QString* error)
{
    std::unique_ptr<Database> database(
        new Database(QStringLiteral("QPSQL"), nextConnectionName(), params.display()));
    QSqlDatabase& db = database->m_db;
    if (!db.isValid()) {
        *error = QStringLiteral("Qt-Treiber QPSQL fehlt (Paket libqt6sql6-psql)");
        return nullptr;
    }
    params.configure(db);
    if (!db.open()) {
        *error = QStringLiteral("%1: %2").arg(params.display(), db.lastError().text().trimmed());
        return nullptr;
    }
    return database;
}

std::unique_ptr<Database> Database::openPostgres(const PostgresParams& params,
                                                 const QString& schema, bool create,
                                                 const PasswordHash& passwords, QString* error,
                                                 bool* missing, bool unfinished)
{
    if (missing)
        *missing = false;
    std::unique_ptr<Database> database = connectPostgres(params, error);
    if (!database)
        return nullptr;
    database->m_path = params.display() + QLatin1Char('#') + schema;
    database->m_passwords = passwords;
    QSqlDatabase& db = database->m_db;
    bool found = false;
    if (!hasNamespace(db, schema, error, &found))
        return nullptr;
    if (!found && !create) {
        if (missing)
            *missing = true;
        *error = QStringLiteral("Schema \"%1\" existiert nicht").arg(schema);
        return nullptr;
    }
    if (!found && !createSchema(db, schema, error))
        return nullptr;
    // Every table name of the server's SQL is looked up in the namespace's schema.
    if (!exec(db, QStringLiteral("SET search_path TO %1").arg(PostgresParams::quoted(schema)),
              error))
        return nullptr;
    if (!database->upgradeSchema(create, unfinished, error))
        return nullptr;
    return database;
}

void throwStorageError(const QSqlError& error)
{
    // The engine's own words name tables and columns: they are for the
    // operator, in the log; the client hears in German what failed.
    ServerLog::write(QStringLiteral("Datenbankfehler (Code %1): %2")
                         .arg(error.nativeErrorCode(), error.text().trimmed()));
    throw ServerError(Wire::Error::Storage,
                      QStringLiteral("Datenbankfehler: ") + StorageError::reason(error));
}

void execOrThrow(QSqlQuery& query)
{
    SqlDialect::prepareTexts(query);
    if (!query.exec())
        throwStorageError(query.lastError());
}

namespace
{
thread_local int t_writeDepth = 0;

// An import into this SQLite file runs in another process: it holds the file's
// write lock until it commits, for as long as the file takes.
bool importRunning(const QString& databaseName)
{
    const QString lockPath = Database::importLockPath(QUrl(databaseName).toLocalFile());
    if (!QFileInfo::exists(lockPath))
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!QLockFile(lockPath).getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    return pid != QCoreApplication::applicationPid() &&
           (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

[[noreturn]] void importRefusal(const QString& databaseName)
{
    throw ServerError(Wire::Error::Storage,
                      QStringLiteral("Import läuft: Namespace %1 wird gerade eingelesen, es wurde "
                                     "nichts gespeichert. Bitte nach dem Import noch einmal "
                                     "versuchen.")
                          .arg(QFileInfo(QUrl(databaseName).toLocalFile()).completeBaseName()));
}
} // namespace

QString Database::importLockPath(const QString& path)
{
    return path + QStringLiteral(".import");
}

WriteTransaction::WriteTransaction(QSqlDatabase& db) : m_db(db)
{
    if (t_writeDepth > 0) {
        m_nested = true;
        m_counted = true;
        ++t_writeDepth;
        return;
    }
    const bool sqlite = !SqlDialect::isPostgres(m_db);
    // Clients do not wait out an import of their namespace: they hear so at once.
    if (sqlite && importRunning(m_db.databaseName()))
        importRefusal(m_db.databaseName());
    if (sqlite) {
        m_writer = sqliteWriter(m_db.databaseName());
        m_writer->lock();
    }
    QSqlQuery query(m_db);
    if (!query.exec(SqlDialect::beginWrite(m_db))) {
        release();
        if (sqlite && importRunning(m_db.databaseName()))
            importRefusal(m_db.databaseName());
        throwStorageError(query.lastError());
    }
    m_open = true;
    m_counted = true;
    ++t_writeDepth;
}

WriteTransaction::~WriteTransaction()
{
    if (m_counted)
        --t_writeDepth;
    if (m_open) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("ROLLBACK"));
    }
    release();
}

void WriteTransaction::commit()
{
    if (m_nested)
        return;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("COMMIT")))
        throwStorageError(query.lastError());
    m_open = false;
    m_counted = false;
    --t_writeDepth;
    release();
}

void WriteTransaction::release()
{
    if (m_writer) {
        m_writer->unlock();
        m_writer = nullptr;
    }
}

Savepoint::Savepoint(QSqlDatabase& db) : m_db(db)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SAVEPOINT request")))
        throwStorageError(query.lastError());
}

Savepoint::~Savepoint()
{
    if (m_open) {
        QSqlQuery query(m_db);
        undo(query);
    }
}

void Savepoint::release()
{
    m_open = false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("RELEASE SAVEPOINT request")))
        throwStorageError(query.lastError());
}

void Savepoint::rollback()
{
    m_open = false;
    QSqlQuery query(m_db);
    if (!undo(query))
        throwStorageError(query.lastError());
}

bool Savepoint::undo(QSqlQuery& query)
{
    return query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT request")) &&
           query.exec(QStringLiteral("RELEASE SAVEPOINT request"));
}
