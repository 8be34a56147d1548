/*
 * Keeps one SQLite connection open read-write, without creating the file, for the object's
 * lifetime, and runs each query through prepare, bind, step and column calls. If opening fails,
 * the handle is set to null and read returns -1 without calling SQLite.
 */
#include "sqlitefloor.h"

#include <cstdio>

#include <sqlite3.h>

SqliteFloor::SqliteFloor(const QString& file)
{
    // sqlite3_open_v2 may hand back a handle even when it fails, so its message is printed before
    // that handle is closed.
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

SqliteFloor::~SqliteFloor()
{
    sqlite3_close(m_db);
}

int SqliteFloor::read(const QString& sql, const QStringList& values, int columns)
{
    if (!m_db)
        return -1;
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    int rows = -1;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) ==
        SQLITE_OK) {
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray value = values.at(i).toUtf8();
            // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the text, because
            // value is destroyed at the end of each iteration.
            sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()),
                              SQLITE_TRANSIENT);
        }
        int step = SQLITE_ROW;
        rows = 0;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The results are discarded. The calls only make SQLite produce each value as
                // text.
                sqlite3_column_text(statement, c);
                sqlite3_column_bytes(statement, c);
            }
            ++rows;
        }
        // A step that ends on anything but SQLITE_DONE turns the whole read into -1, even if rows
        // were already counted.
        if (step != SQLITE_DONE)
            rows = -1;
    }
    if (rows < 0)
        std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(m_db));
    // This runs on every path. After a failed prepare, statement is null, and finalizing null does
    // nothing.
    sqlite3_finalize(statement);
    return rows;
}
