#pragma once

#include <QString>
#include <QStringList>

// The refresh's rows read through SQLite's own C interface (prepare, step,
// column) from the server's namespace file: the floor below any Qt layer.
// Returns the rows read, -1 on an error (written to stderr) or when the
// benchmark was built without libsqlite3-dev.
int sqliteFloor(const QString& file, const QString& sql, const QStringList& values, int columns);
