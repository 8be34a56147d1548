#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// To change the schema, append a step: never edit a step that has shipped,
// since existing databases have run it already. Step n takes version n-1 to n.
namespace
{
const QList<QStringList>& steps()
{
    static const QList<QStringList> list = {
        // 1: the tables.
        {
            QStringLiteral("CREATE TABLE trucks ("
                           " company TEXT NOT NULL,"
                           " truck_key TEXT NOT NULL CHECK (truck_key <> ''),"
                           " description TEXT NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, truck_key))"),
            QStringLiteral(
                "CREATE TABLE documents ("
                " company TEXT NOT NULL,"
                " doc_type TEXT NOT NULL CHECK (doc_type <> ''),"
                " doc_number INTEGER NOT NULL CHECK (doc_number >= 0),"
                " doc_date TEXT NOT NULL,"
                " truck_key TEXT,"
                " PRIMARY KEY (company, doc_type, doc_number),"
                " FOREIGN KEY (company, truck_key) REFERENCES trucks (company, truck_key))"),
            QStringLiteral("CREATE INDEX documents_by_date ON documents (company, doc_date)"),
            QStringLiteral("CREATE TABLE departments ("
                           " company TEXT NOT NULL,"
                           " abtnr TEXT NOT NULL,"
                           " abtbez TEXT NOT NULL DEFAULT '',"
                           " habtnr TEXT NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, abtnr))"),
            QStringLiteral("CREATE TABLE persons ("
                           " company TEXT NOT NULL,"
                           " pnr TEXT NOT NULL,"
                           " fax TEXT NOT NULL DEFAULT '',"
                           " email TEXT NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, pnr))"),
            QStringLiteral("CREATE TABLE users ("
                           " company TEXT NOT NULL,"
                           " code TEXT NOT NULL CHECK (code <> ''),"
                           " password TEXT NOT NULL DEFAULT '',"
                           " aktiv TEXT NOT NULL DEFAULT '',"
                           " pname TEXT NOT NULL DEFAULT '',"
                           " pnr TEXT NOT NULL DEFAULT '',"
                           " abtnr TEXT NOT NULL DEFAULT '',"
                           " dw TEXT NOT NULL DEFAULT '',"
                           " bergrp TEXT NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, code))"),
            QStringLiteral("CREATE INDEX users_by_password ON users (company, password)"),
            QStringLiteral("CREATE TABLE servers ("
                           " id INTEGER PRIMARY KEY CHECK (id >= 0),"
                           " name TEXT NOT NULL DEFAULT '',"
                           " firma TEXT NOT NULL DEFAULT '',"
                           " fil TEXT NOT NULL DEFAULT '',"
                           " ip TEXT NOT NULL DEFAULT '',"
                           " port TEXT NOT NULL DEFAULT '',"
                           " namespace TEXT NOT NULL DEFAULT '',"
                           " type INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE globals ("
                           " name TEXT NOT NULL,"
                           " subscripts TEXT NOT NULL,"
                           " value TEXT NOT NULL,"
                           " PRIMARY KEY (name, subscripts))"),
            QStringLiteral("CREATE TABLE assignment_history ("
                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " changed_at TEXT NOT NULL,"
                           " personal TEXT NOT NULL,"
                           " company TEXT NOT NULL,"
                           " doc_type TEXT NOT NULL,"
                           " doc_number INTEGER NOT NULL,"
                           " old_truck TEXT,"
                           " new_truck TEXT,"
                           " FOREIGN KEY (company, doc_type, doc_number)"
                           "  REFERENCES documents (company, doc_type, doc_number))"),
        },
        // 2: looking up a document's history.
        {
            QStringLiteral("CREATE INDEX history_by_document"
                           " ON assignment_history (company, doc_type, doc_number)"),
        },
    };
    return list;
}

bool run(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = QStringLiteral("%1: %2").arg(sql.left(60), query.lastError().text());
        return false;
    }
    return true;
}
} // namespace

int Schema::currentVersion()
{
    return int(steps().size());
}

int Schema::version(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool Schema::upgrade(QSqlDatabase& db, QString* error)
{
    if (version(db) == currentVersion())
        return true;
    // IMMEDIATE: two sessions opening an old database must not both upgrade it.
    if (!run(db, QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    const int from = version(db);
    bool ok = true;
    if (from < 0) {
        *error = QStringLiteral("Schemaversion nicht lesbar");
        ok = false;
    } else if (from > currentVersion()) {
        *error = QStringLiteral("Datenbank hat Schemaversion %1, dieses Programm kennt nur bis %2")
                     .arg(from)
                     .arg(currentVersion());
        ok = false;
    }
    for (int v = from; ok && v < currentVersion(); ++v) {
        for (const QString& sql : steps().at(v)) {
            if (!run(db, sql, error)) {
                ok = false;
                break;
            }
        }
    }
    // PRAGMA takes no bound values; the number is ours, not input.
    if (ok)
        ok = run(db, QStringLiteral("PRAGMA user_version = %1").arg(currentVersion()), error);
    if (!ok) {
        QString ignored;
        run(db, QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    return run(db, QStringLiteral("COMMIT"), error);
}
