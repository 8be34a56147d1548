#pragma once

#include <QString>

// Which database the tests' servers and fixtures use: SQLite files in a
// temporary folder, or, when DORVANEL_TEST_POSTGRES holds a PostgreSQL URL
// (scripts/test-postgres.sh sets it), schemas of that database that no other
// test uses.
namespace TestBackend
{
// The URL of DORVANEL_TEST_POSTGRES; empty for SQLite.
QString postgresUrl();
inline bool isPostgres()
{
    return !postgresUrl().isEmpty();
}
// A database URL with a schema prefix of its own; empty for SQLite.
QString freshDatabaseUrl();
// Removes every namespace of a storage made for a test.
void removeAll(const QString& dataDir, const QString& databaseUrl);
} // namespace TestBackend
