#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

// A text column as a SELECT reads it: its UTF-8 bytes, for textValue() to
// decode, so that the text arrives as stored. Both drivers decode texts their
// own way: PostgreSQL's drops a byte order mark (U+FEFF) at the start, SQLite's
// gives U+FFFD for U+FFFE and U+FFFF.
QString readText(const QSqlDatabase& db, const QString& column);
// The text of a column read by readText(); NULL stays NULL.
QVariant textValue(const QVariant& value);

// Fails with 12 (ServerError) for a text with NUL: PostgreSQL holds none, and
// both databases refuse it alike.
void checkText(const QString& text);

// Checks the texts bound to a statement and makes each reach the database as
// it is. A text with NUL fails with 12 (ServerError), on both databases alike:
// PostgreSQL holds none. SQLite takes texts as UTF-16 and reads a leading
// U+FEFF or U+FFFE as a byte order mark (dropping it, or swapping the bytes of
// the rest); a mark of the native order in front is what it drops instead.
void prepareTexts(QSqlQuery& query);

} // namespace SqlDialect
