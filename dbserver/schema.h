#pragma once

#include <QSqlDatabase>
#include <QString>

// The namespace database's schema. Its version is SQLite's user_version; each
// upgrade step brings it one version further (schema.cpp says how to add one).
namespace Schema
{
int currentVersion();
// Version of an open database (0 for a new, empty one).
int version(QSqlDatabase& db);
// Runs the missing upgrade steps in one transaction. A database newer than
// this program is refused.
bool upgrade(QSqlDatabase& db, QString* error);
} // namespace Schema
