#include "sqldialect.h"

bool SqlDialect::isPostgres(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

QString SqlDialect::beginWrite(const QSqlDatabase& db)
{
    return isPostgres(db) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
}

QString SqlDialect::lockRows(const QSqlDatabase& db)
{
    return isPostgres(db) ? QStringLiteral(" FOR UPDATE") : QString();
}

SqlDialect::Violation SqlDialect::violation(const QSqlError& error)
{
    // PostgreSQL gives the SQLSTATE; SQLite only says it in the text.
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText();
    if (code == QLatin1String("23505") || text.contains(QLatin1String("UNIQUE")))
        return Violation::Unique;
    if (code == QLatin1String("23503") || text.contains(QLatin1String("FOREIGN KEY")))
        return Violation::ForeignKey;
    return Violation::None;
}

SqlDialect::StorageState SqlDialect::storageState(const QSqlError& error)
{
    // PostgreSQL gives a five-character SQLSTATE, SQLite its (extended) result
    // code, whose low byte is the primary code: 8 read-only, 13 full.
    const QString code = error.nativeErrorCode();
    if (code.size() == 5) {
        if (code == QLatin1String("25006"))
            return StorageState::ReadOnly;
        if (code == QLatin1String("53100"))
            return StorageState::Full;
        return StorageState::Usable;
    }
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff;
    if (ok && primary == 8)
        return StorageState::ReadOnly;
    if (ok && primary == 13)
        return StorageState::Full;
    return StorageState::Usable;
}
