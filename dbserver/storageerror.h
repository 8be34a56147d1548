#pragma once

#include <QSqlError>
#include <QString>

// What a failed statement means, in German words a dispatcher can act on. The
// engine's own text (English, naming tables and columns) is for the server's
// log only; a client hears this instead.
namespace StorageError
{
// The reason by SQLite's result code (its primary code, the low byte of an
// extended one) or PostgreSQL's SQLSTATE and its class.
QString reason(const QSqlError& error);
} // namespace StorageError
