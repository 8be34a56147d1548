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
