#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// Where the namespaces live on PostgreSQL, from a connection URL:
//
//     postgresql://user:password@host:port/database?schema_prefix=dorvanel_&sslmode=require
//
// Each namespace is one schema of that database, named schema_prefix followed
// by the namespace in lower case. Query items other than schema_prefix are
// handed to libpq as connection options. Without a password in the URL, libpq
// takes it from PGPASSWORD or ~/.pgpass.
struct PostgresParams {
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString database;
    QString options; // libpq options, "key=value;key=value"
    QString schemaPrefix = QStringLiteral("dorvanel_");

    static bool isPostgresUrl(const QString& url);
    // A URL as the log may show it: any password in it replaced by "***".
    static QString withoutPassword(const QString& url);
    // Null with the reason in error for a URL that cannot be used.
    static std::optional<PostgresParams> fromUrl(const QString& url, QString* error);

    // The schema of a namespace; empty when the name does not fit PostgreSQL's
    // 63-byte limit for names.
    QString schemaName(const QString& ns) const;
    // The namespace a schema holds; empty for other schemas.
    QString namespaceOf(const QString& schema) const;
    // The schema name quoted for SQL text (it only has safe characters).
    static QString quoted(const QString& schema);

    // Sets up a new connection (not yet opened).
    void configure(QSqlDatabase& db) const;
    // For the log: the URL without the password.
    QString display() const;
};
