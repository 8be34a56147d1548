#pragma once

#include "passwordhash.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The namespace database's schema, the same on SQLite and PostgreSQL. Its
// version is SQLite's user_version or PostgreSQL's table schema_version; each
// upgrade step brings it one version further (schema.cpp says how to add one).
namespace Schema
{
int currentVersion();
// The statements of step n (1..currentVersion()) for one of the two databases.
QStringList statements(int step, bool postgres);
// Version of an open database (0 for a new, empty one; -1 when unreadable).
int version(QSqlDatabase& db);
// Runs the missing upgrade steps in one transaction. A database newer than
// this program is refused. previous gets the version found (0: it was new).
// Passwords that an older schema kept in clear are hashed on the way.
// unfinished: a new namespace stays hidden from clients until markFinished().
bool upgrade(QSqlDatabase& db, const PasswordHash& passwords, QString* error,
             int* previous = nullptr, bool unfinished = false);
// Whether the namespace's maker has not yet committed its data.
bool isUnfinished(QSqlDatabase& db);
// In the maker's transaction: the namespace is there for clients once it commits.
void markFinished(QSqlDatabase& db);
} // namespace Schema
