#include "sqlitefloor.h"

#include <cstdio>

#ifdef DORVANEL_BENCH_SQLITE3
#include <sqlite3.h>

int sqliteFloor(const QString& file, const QString& sql, const QStringList& values, int columns)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    int rows = -1;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) ==
        SQLITE_OK) {
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray value = values.at(i).toUtf8();
            sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()),
                              SQLITE_TRANSIENT);
        }
        // Every value is fetched as text, as the list shows it.
        qint64 bytes = 0;
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                sqlite3_column_text(statement, c);
                bytes += sqlite3_column_bytes(statement, c);
            }
            ++rows;
        }
        if (bytes < 0)
            rows = -1;
    }
    if (rows < 0 || sqlite3_errcode(db) != SQLITE_DONE)
        std::fprintf(stderr, "sqlite3: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
#else
int sqliteFloor(const QString&, const QString&, const QStringList&, int)
{
    return -1;
}
#endif
