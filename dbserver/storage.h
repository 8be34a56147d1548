#pragma once

#include "database.h"
#include "passwordhash.h"
#include "postgresparams.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Where the namespaces live. Without a database URL: the data folder, one
// SQLite file per namespace, named after the namespace in upper case with the
// suffix ".sqlite". With a PostgreSQL URL: one schema per namespace in that
// database (postgresparams.h). Namespace names are letters, digits, "_", "-"
// and "%" (at most 64), so a name can never reach outside the folder.
class Storage
{
public:
    // passwordKeyFile: the file of the secret key under which passwords are
    // hashed; empty for "password.key" in the data folder (made on first use,
    // mode 0600).
    explicit Storage(QString dataDir, QString databaseUrl = QString(),
                     QString passwordKeyFile = QString());

    QString passwordKeyFile() const;
    // The password hash of this storage, its key read or made on first use;
    // null with the reason when the key file can be neither read nor made.
    // Unless create is set, a missing key file gives an invalid hash (that fits
    // no password) and makes nothing.
    std::optional<PasswordHash> passwords(QString* error, bool create = true) const;
    // Fuzzing only, before the first use: passwords are hashed at this cost
    // instead of the server's; such hashes fit only a storage that does the same.
    void setHashCost(HashCost cost) { m_hashCost = cost; }

    static bool isValidNamespace(const QString& name);
    // The name as the server keeps it (upper case).
    static QString canonicalNamespace(const QString& name);

    // False, with the reason, for a database URL that cannot be used.
    bool isUsable(QString* error) const;
    bool isPostgres() const { return !m_databaseUrl.isEmpty(); }
    const QString& dataDir() const { return m_dataDir; }
    // The data folder or the database (without its password), for the log.
    QString location() const;
    // The SQLite file of a namespace.
    QString path(const QString& ns) const;
    bool exists(const QString& ns) const;
    QStringList namespaces() const;

    // Opens an existing namespace; null with the reason when it does not exist
    // (missing is then set) or cannot be opened.
    std::unique_ptr<Database> open(const QString& ns, QString* error,
                                   bool* missing = nullptr) const;
    // Opens a namespace, creating an empty one when it does not exist
    // (Database::created() tells). With unfinished, a namespace made here (or
    // left unfinished by an earlier maker) is hidden from clients until the
    // opener's filling transaction calls Schema::markFinished().
    std::unique_ptr<Database> openOrCreate(const QString& ns, QString* error,
                                           bool unfinished = false) const;
    // Deletes a namespace with all its data.
    bool remove(const QString& ns, QString* error) const;

private:
    std::unique_ptr<Database> openPostgres(const QString& ns, bool create, QString* error,
                                           bool* missing, bool unfinished = false) const;
    // A connection to the database itself, for listing and removing schemas.
    std::unique_ptr<Database> openPostgresAdmin(QString* error) const;

    QString m_dataDir;
    QString m_databaseUrl;
    std::optional<PostgresParams> m_postgres;
    QString m_urlError;
    QString m_keyFile;
    HashCost m_hashCost = PasswordHash::kServerCost;
    mutable std::shared_ptr<QMutex> m_keyLock = std::make_shared<QMutex>();
    mutable std::optional<PasswordHash> m_passwords;
};
