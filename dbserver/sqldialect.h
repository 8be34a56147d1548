#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The few places where SQLite and PostgreSQL need different SQL. Everything
// else is written once, in the SQL both understand.
namespace SqlDialect
{

bool isPostgres(const QSqlDatabase& db);

// Starts a write transaction. SQLite takes the write lock at once (IMMEDIATE),
// so that two writers queue instead of failing; PostgreSQL locks rows as it goes.
QString beginWrite(const QSqlDatabase& db);

// Appended to a SELECT whose rows the transaction is about to change: on
// PostgreSQL a second writer waits for the first one's commit and then reads
// what it wrote. SQLite's IMMEDIATE transaction already excludes other writers.
QString lockRows(const QSqlDatabase& db);

// Key of the advisory lock that PostgreSQL schema changes hold, so that two
// servers never create or upgrade a namespace at the same time.
inline constexpr qint64 kSchemaLock = 0x646f7276; // "dorv"

enum class Violation { None, Unique, ForeignKey };
// Which constraint a failed statement broke, on either database.
Violation violation(const QSqlError& error);

enum class StorageState { Usable, ReadOnly, Full };
// Whether a write failed because the storage takes no writes (a read-only data
// folder or a PostgreSQL standby) or has no room left, on either database.
StorageState storageState(const QSqlError& error);

} // namespace SqlDialect
