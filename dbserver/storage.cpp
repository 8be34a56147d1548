/*
 * Maps namespace names to databases: on SQLite each namespace is an upper-case file with the
 * suffix .sqlite in the data folder, on PostgreSQL a schema that PostgresParams derives from the
 * canonical name. open() reports a namespace as missing when it is not there or still unfinished,
 * openOrCreate() makes one, remove() deletes its files or drops its schema, and namespaces() lists
 * those present. The password key is loaded lazily under a lock, kept once loaded, and handed to
 * every database opened.
 */
#include "storage.h"

#include "namespacename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace
{
const QString kSuffix = QStringLiteral(".sqlite");

QString notFound(const QString& ns)
{
    return QStringLiteral("Namespace \"%1\" existiert nicht").arg(ns);
}
} // namespace

Storage::Storage(QString dataDir, QString databaseUrl, QString passwordKeyFile)
    : m_dataDir(std::move(dataDir)), m_databaseUrl(std::move(databaseUrl)),
      m_keyFile(std::move(passwordKeyFile))
{
    // The URL is parsed once; a parse failure is kept in m_urlError and reported by isUsable()
    // before any PostgreSQL access.
    if (isPostgres())
        m_postgres = PostgresParams::fromUrl(m_databaseUrl, &m_urlError);
}

QString Storage::passwordKeyFile() const
{
    return m_keyFile.isEmpty() ? QDir(m_dataDir).filePath(QStringLiteral("password.key"))
                               : m_keyFile;
}

std::optional<PasswordHash> Storage::passwords(QString* error, bool create) const
{
    QMutexLocker locker(m_keyLock.get());
    // With no key file, nothing loaded and no create asked for, an empty PasswordHash is returned
    // without writing or caching anything, so a later call with create still loads or makes the
    // file.
    if (!m_passwords && !create && !QFileInfo::exists(passwordKeyFile()))
        return PasswordHash();
    // The loaded hash is kept; when loading fails m_passwords stays empty and the next call tries
    // again.
    if (!m_passwords)
        m_passwords = PasswordHash::fromKeyFile(passwordKeyFile(), error, m_hashCost);
    return m_passwords;
}

bool Storage::isValidNamespace(const QString& name)
{
    return Wire::isValidNamespace(name);
}

QString Storage::canonicalNamespace(const QString& name)
{
    // E.g. "demo" becomes "DEMO", so its file is DEMO.sqlite.
    return name.toUpper();
}

bool Storage::isUsable(QString* error) const
{
    if (isPostgres() && !m_postgres) {
        *error = m_urlError;
        return false;
    }
    return true;
}

QString Storage::location() const
{
    if (!isPostgres())
        return m_dataDir;
    return m_postgres ? m_postgres->display() : QStringLiteral("(ungültige Datenbank-URL)");
}

QString Storage::path(const QString& ns) const
{
    return QDir(m_dataDir).filePath(canonicalNamespace(ns) + kSuffix);
}

bool Storage::exists(const QString& ns) const
{
    // The file check skips the open for a SQLite namespace without a file; the open also rules out
    // an unfinished one.
    if (!isValidNamespace(ns) || (!isPostgres() && !QFileInfo(path(ns)).isFile()))
        return false;
    QString error;
    return open(ns, &error) != nullptr;
}

QStringList Storage::namespaces() const
{
    QStringList result;
    if (isPostgres()) {
        QString error;
        std::unique_ptr<Database> admin = openPostgresAdmin(&error);
        if (!admin)
            return result;
        QSqlQuery query(admin->db());
        // A schema counts only when it holds a schema_version table; namespaceOf() gives the empty
        // text for schemas that map to no namespace, and those are skipped.
        if (!query.exec(QStringLiteral("SELECT schemaname FROM pg_catalog.pg_tables"
                                       " WHERE tablename = 'schema_version' ORDER BY schemaname")))
            return result;
        while (query.next()) {
            const QString ns = m_postgres->namespaceOf(query.value(0).toString());
            if (!ns.isEmpty())
                result.append(ns);
        }
        // Sorted again by namespace name, since the query orders by schema name.
        result.sort();
        return result;
    }
    const QStringList files =
        QDir(m_dataDir).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString ns = file.chopped(kSuffix.size());
        // Only names already in canonical upper case count, so a file demo.sqlite is not listed
        // even though DEMO would be valid.
        if (isValidNamespace(ns) && ns == canonicalNamespace(ns))
            result.append(ns);
    }
    return result;
}

std::unique_ptr<Database> Storage::open(const QString& ns, QString* error, bool* missing) const
{
    // missing lets callers tell a namespace that is not there from one that failed to open.
    if (missing)
        *missing = false;
    std::unique_ptr<Database> db;
    if (isPostgres()) {
        db = openPostgres(ns, false, error, missing);
    } else if (!isValidNamespace(ns) || !QFileInfo(path(ns)).isFile()) {
        if (missing)
            *missing = true;
        *error = notFound(ns);
        return nullptr;
    } else {
        const std::optional<PasswordHash> hash = passwords(error);
        if (!hash)
            return nullptr;
        db = Database::open(path(ns), false, *hash, error);
    }
    // A namespace whose import (or demo data) has not committed is not there yet.
    if (db && db->unfinished()) {
        if (missing)
            *missing = true;
        *error = notFound(ns);
        return nullptr;
    }
    return db;
}

std::unique_ptr<Database> Storage::openOrCreate(const QString& ns, QString* error,
                                                bool unfinished) const
{
    if (!isValidNamespace(ns)) {
        *error = QStringLiteral("Ungültiger Namespace-Name \"%1\"").arg(ns);
        return nullptr;
    }
    if (isPostgres())
        return openPostgres(ns, true, error, nullptr, unfinished);
    if (!QDir().mkpath(m_dataDir)) {
        *error = QStringLiteral("Datenordner \"%1\" kann nicht angelegt werden").arg(m_dataDir);
        return nullptr;
    }
    const std::optional<PasswordHash> hash = passwords(error);
    if (!hash)
        return nullptr;
    // Created with unfinished set, the namespace is reported missing by open() for as long as the
    // database says it is unfinished.
    return Database::open(path(ns), true, *hash, error, unfinished);
}

bool Storage::remove(const QString& ns, QString* error) const
{
    if (!isValidNamespace(ns)) {
        *error = QStringLiteral("Ungültiger Namespace-Name \"%1\"").arg(ns);
        return false;
    }
    if (!isPostgres()) {
        const QString file = path(ns);
        // The database file goes together with its -wal and -shm files; each remove's result is
        // ignored, so a namespace without files still gives true.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(file + suffix);
        return true;
    }
    std::unique_ptr<Database> admin = openPostgresAdmin(error);
    if (!admin)
        return false;
    const QString schema = m_postgres->schemaName(canonicalNamespace(ns));
    // A name with no schema can hold no namespace, so there is nothing to drop.
    if (schema.isEmpty())
        return true;
    QSqlQuery query(admin->db());
    // The schema name is quoted, and CASCADE drops the tables inside it along with it.
    if (!query.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE")
                        .arg(PostgresParams::quoted(schema)))) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

std::unique_ptr<Database> Storage::openPostgres(const QString& ns, bool create, QString* error,
                                                bool* missing, bool unfinished) const
{
    if (!isUsable(error))
        return nullptr;
    const QString schema =
        isValidNamespace(ns) ? m_postgres->schemaName(canonicalNamespace(ns)) : QString();
    if (schema.isEmpty()) {
        // Only an open marks the namespace missing; for a create the name itself is at fault.
        if (missing)
            *missing = !create;
        *error = create ? QStringLiteral("Namespace-Name \"%1\" ist für PostgreSQL zu lang "
                                         "oder ungültig")
                              .arg(ns)
                        : notFound(ns);
        return nullptr;
    }
    // Opening a namespace that is not there makes no key file either.
    const std::optional<PasswordHash> hash = passwords(error, create);
    if (!hash)
        return nullptr;
    bool schemaMissing = false;
    std::unique_ptr<Database> db = Database::openPostgres(*m_postgres, schema, create, *hash, error,
                                                          &schemaMissing, unfinished);
    // When Database reports the schema absent, the error becomes the usual not-found text and
    // missing is set, as for a SQLite namespace without a file.
    if (schemaMissing) {
        *error = notFound(ns);
        if (missing)
            *missing = true;
    }
    return db;
}

std::unique_ptr<Database> Storage::openPostgresAdmin(QString* error) const
{
    if (!isUsable(error))
        return nullptr;
    // The schema "public" need not hold a namespace; only the connection is used.
    return Database::connectPostgres(*m_postgres, error);
}
