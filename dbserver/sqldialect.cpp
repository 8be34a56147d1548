/*
 * Small helpers that pick SQL text or read error codes by driver, each deciding on isPostgres(),
 * the driver type or the native error code alone, with no state of their own.
 */
#include "sqldialect.h"

#include "servererror.h"

#include <messages.h>

#include <QSqlDriver>
#include <QStringDecoder>
#include <QVariant>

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
    // A PostgreSQL SQLSTATE or a SQLite message with the constraint's name in it decides; any
    // other failure is Violation::None.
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
    // Five characters means a SQLSTATE; SQLSTATEs other than these two are Usable.
    if (code.size() == 5) {
        if (code == QLatin1String("25006"))
            return StorageState::ReadOnly;
        if (code == QLatin1String("53100"))
            return StorageState::Full;
        return StorageState::Usable;
    }
    bool ok = false;
    // The extended code is masked to its low byte, e.g. 1032 & 0xff = 8, ReadOnly; a code that is
    // not a number leaves ok false and ends as Usable.
    const int primary = code.toInt(&ok) & 0xff;
    if (ok && primary == 8)
        return StorageState::ReadOnly;
    if (ok && primary == 13)
        return StorageState::Full;
    return StorageState::Usable;
}

QString SqlDialect::readText(const QSqlDatabase& db, const QString& column)
{
    return isPostgres(db) ? QStringLiteral("convert_to(%1, 'UTF8')").arg(column)
                          : QStringLiteral("CAST(%1 AS BLOB)").arg(column);
}

QVariant SqlDialect::textValue(const QVariant& value)
{
    // A NULL column gives a null variant of type QString, so the value stays NULL but keeps the
    // text type.
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    if (value.typeId() != QMetaType::QByteArray)
        return value.toString();
    // ConvertInitialBom keeps a leading U+FEFF as a character instead of skipping it, so the text
    // matches what was stored.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(value.toByteArray());
    // Never a null QString for a value: Qt Sql would bind it as NULL.
    return text.isNull() ? QStringLiteral("") : text;
}

void SqlDialect::checkText(const QString& text)
{
    if (text.contains(QChar(0)))
        throw ServerError(Wire::Error::InvalidValue,
                          QStringLiteral("Ein Text mit dem Zeichen NUL (U+0000) kann nicht "
                                         "gespeichert werden"));
}

void SqlDialect::prepareTexts(QSqlQuery& query)
{
    const QVariantList values = query.boundValues();
    // Without a driver the query is treated as not SQLite, so only the NUL check runs.
    const bool sqlite = query.driver() && query.driver()->dbmsType() == QSqlDriver::SQLite;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString();
        checkText(text);
        // E.g. U+FEFF 'a' is bound as U+FEFF U+FEFF 'a'; SQLite drops the front mark and stores
        // the original two characters.
        if (sqlite && (text.startsWith(QChar(0xFEFF)) || text.startsWith(QChar(0xFFFE))))
            query.bindValue(int(i), QString(QChar(0xFEFF) + text));
    }
}
