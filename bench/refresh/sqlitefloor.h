#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// The refresh's rows read through SQLite's own C interface (prepare, step,
// column) from the server's namespace file: the floor below any Qt layer. The
// file stays open between reads, as the Qt baseline's connection does.
class SqliteFloor
{
public:
    explicit SqliteFloor(const QString& file);
    ~SqliteFloor();
    SqliteFloor(const SqliteFloor&) = delete;
    SqliteFloor& operator=(const SqliteFloor&) = delete;

    // False when the file could not be opened.
    bool isOpen() const { return m_db != nullptr; }

    // The rows read, every value fetched as text; -1 on an error (written to stderr).
    int read(const QString& sql, const QStringList& values, int columns);

private:
    sqlite3* m_db = nullptr;
};
