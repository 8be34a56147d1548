#include "schema.h"

#include "database.h"
#include "passwordstore.h"
#include "servererror.h"
#include "sqldialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// To change the schema, append a step: never edit a step that has shipped,
// since existing databases have run it already. Step n takes version n-1 to n.
//
// The steps serve SQLite and PostgreSQL alike. Column types are written as
// tokens that expandTypes() turns into each database's own:
//   {TEXT}    TEXT (PostgreSQL: compared byte by byte like SQLite, COLLATE "C")
//   {INT}     a 64-bit integer (PostgreSQL: BIGINT)
//   {AUTOID}  an integer key numbered by the database
// Write everything else in the SQL both understand.
namespace
{
constexpr int kHashedPasswords = 3;

const QList<QStringList>& steps()
{
    static const QList<QStringList> list = {
        // 1: the tables.
        {
            QStringLiteral("CREATE TABLE trucks ("
                           " company {TEXT} NOT NULL,"
                           " truck_key {TEXT} NOT NULL CHECK (truck_key <> ''),"
                           " description {TEXT} NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, truck_key))"),
            QStringLiteral(
                "CREATE TABLE documents ("
                " company {TEXT} NOT NULL,"
                " doc_type {TEXT} NOT NULL CHECK (doc_type <> ''),"
                " doc_number {INT} NOT NULL CHECK (doc_number >= 0),"
                " doc_date {TEXT} NOT NULL,"
                " truck_key {TEXT},"
                " PRIMARY KEY (company, doc_type, doc_number),"
                " FOREIGN KEY (company, truck_key) REFERENCES trucks (company, truck_key))"),
            QStringLiteral("CREATE INDEX documents_by_date ON documents (company, doc_date)"),
            QStringLiteral("CREATE TABLE departments ("
                           " company {TEXT} NOT NULL,"
                           " abtnr {TEXT} NOT NULL,"
                           " abtbez {TEXT} NOT NULL DEFAULT '',"
                           " habtnr {TEXT} NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, abtnr))"),
            QStringLiteral("CREATE TABLE persons ("
                           " company {TEXT} NOT NULL,"
                           " pnr {TEXT} NOT NULL,"
                           " fax {TEXT} NOT NULL DEFAULT '',"
                           " email {TEXT} NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, pnr))"),
            QStringLiteral("CREATE TABLE users ("
                           " company {TEXT} NOT NULL,"
                           " code {TEXT} NOT NULL CHECK (code <> ''),"
                           " password {TEXT} NOT NULL DEFAULT '',"
                           " aktiv {TEXT} NOT NULL DEFAULT '',"
                           " pname {TEXT} NOT NULL DEFAULT '',"
                           " pnr {TEXT} NOT NULL DEFAULT '',"
                           " abtnr {TEXT} NOT NULL DEFAULT '',"
                           " dw {TEXT} NOT NULL DEFAULT '',"
                           " bergrp {TEXT} NOT NULL DEFAULT '',"
                           " PRIMARY KEY (company, code))"),
            QStringLiteral("CREATE INDEX users_by_password ON users (company, password)"),
            QStringLiteral("CREATE TABLE servers ("
                           " id {INT} PRIMARY KEY CHECK (id >= 0),"
                           " name {TEXT} NOT NULL DEFAULT '',"
                           " firma {TEXT} NOT NULL DEFAULT '',"
                           " fil {TEXT} NOT NULL DEFAULT '',"
                           " ip {TEXT} NOT NULL DEFAULT '',"
                           " port {TEXT} NOT NULL DEFAULT '',"
                           " namespace {TEXT} NOT NULL DEFAULT '',"
                           " type {INT} NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE globals ("
                           " name {TEXT} NOT NULL,"
                           " subscripts {TEXT} NOT NULL,"
                           " value {TEXT} NOT NULL,"
                           " PRIMARY KEY (name, subscripts))"),
            QStringLiteral("CREATE TABLE assignment_history ("
                           " id {AUTOID},"
                           " changed_at {TEXT} NOT NULL,"
                           " personal {TEXT} NOT NULL,"
                           " company {TEXT} NOT NULL,"
                           " doc_type {TEXT} NOT NULL,"
                           " doc_number {INT} NOT NULL,"
                           " old_truck {TEXT},"
                           " new_truck {TEXT},"
                           " FOREIGN KEY (company, doc_type, doc_number)"
                           "  REFERENCES documents (company, doc_type, doc_number))"),
        },
        // 2: looking up a document's history.
        {
            QStringLiteral("CREATE INDEX history_by_document"
                           " ON assignment_history (company, doc_type, doc_number)"),
        },
        // 3: users.password holds keyed hashes (passwordhash.h) instead of clear
        // passwords; hashPasswords() converts them, since SQL does not know the key.
        {},
        // 4: a row here while the namespace's maker (an import, the demo data)
        // has not committed its data: no client sees the namespace meanwhile.
        {QStringLiteral("CREATE TABLE unfinished (marker {INT} NOT NULL)")},
        // 5: the document lists ("ListeLkw", "listelkwtmp") read all they need of a
        // document from one index, already in their order: no lookup of each row in
        // the table and no sort. It takes the place of the index by date alone.
        {
            QStringLiteral("CREATE INDEX documents_listed"
                           " ON documents (company, doc_date, doc_type, doc_number, truck_key)"),
            QStringLiteral("DROP INDEX documents_by_date"),
        },
        // 6: passwords are hashed with Argon2id and a salt per company
        // (passwordhash.h); hashes of the older form are replaced at the user's
        // next sign-on, since only then is the password known.
        {
            QStringLiteral("CREATE TABLE password_salts ("
                           " company {TEXT} PRIMARY KEY,"
                           " salt {TEXT} NOT NULL)"),
        },
    };
    return list;
}

QString expandTypes(QString sql, bool postgres)
{
    if (postgres)
        return sql
            .replace(QLatin1String("{AUTOID}"),
                     QLatin1String("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"))
            .replace(QLatin1String("{TEXT}"), QLatin1String("TEXT COLLATE \"C\""))
            .replace(QLatin1String("{INT}"), QLatin1String("BIGINT"));
    return sql
        .replace(QLatin1String("{AUTOID}"), QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"))
        .replace(QLatin1String("{TEXT}"), QLatin1String("TEXT"))
        .replace(QLatin1String("{INT}"), QLatin1String("INTEGER"));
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

// Step 3's data: every clear password becomes its hash. Run after the last
// step, which made the table of the salts.
bool hashPasswords(QSqlDatabase& db, const PasswordHash& passwords, QString* error)
{
    if (!passwords.isValid()) {
        *error = QStringLiteral("Passwörter: kein Schlüssel (password.key) zum Umwandeln");
        return false;
    }
    QSqlQuery users(db);
    users.setForwardOnly(true);
    if (!users.exec(QStringLiteral("SELECT company, code, password FROM users"
                                   " WHERE password <> ''"))) {
        *error = QStringLiteral("Passwörter: %1").arg(users.lastError().text());
        return false;
    }
    QList<QStringList> rows;
    while (users.next())
        rows.append(
            {users.value(0).toString(), users.value(1).toString(), users.value(2).toString()});
    PasswordStore store(db, passwords);
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE users SET password = ? WHERE company = ? AND code = ?"));
    try {
        for (const QStringList& row : std::as_const(rows)) {
            update.addBindValue(
                PasswordHash::isHash(row.at(2)) ? row.at(2) : store.stored(row.at(0), row.at(2)));
            update.addBindValue(row.at(0));
            update.addBindValue(row.at(1));
            if (!update.exec()) {
                *error = QStringLiteral("Passwörter: %1").arg(update.lastError().text());
                return false;
            }
        }
    } catch (const ServerError& e) {
        *error = QStringLiteral("Passwörter: %1").arg(e.text());
        return false;
    }
    return true;
}
} // namespace

int Schema::currentVersion()
{
    return int(steps().size());
}

QStringList Schema::statements(int step, bool postgres)
{
    QStringList result;
    for (const QString& sql : steps().at(step - 1))
        result.append(expandTypes(sql, postgres));
    return result;
}

// SQLite keeps the version in its header (user_version), PostgreSQL in the
// one-row table schema_version of the namespace's schema.
int Schema::version(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!SqlDialect::isPostgres(db)) {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return -1;
        return query.value(0).toInt();
    }
    // A scan of the catalog with this statement's snapshot: to_regclass() goes
    // through the catalog cache, which may not yet know a table that another
    // server created while this one waited for the schema lock.
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
                                   " WHERE schemaname = current_schema()"
                                   " AND tablename = 'schema_version')")) ||
        !query.next())
        return -1;
    if (!query.value(0).toBool())
        return 0;
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool Schema::isUnfinished(QSqlDatabase& db)
{
    QSqlQuery query(db);
    return !query.exec(QStringLiteral("SELECT 1 FROM unfinished")) || query.next();
}

void Schema::markFinished(QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM unfinished"));
    execOrThrow(query);
}

bool Schema::upgrade(QSqlDatabase& db, const PasswordHash& passwords, QString* error, int* previous,
                     bool unfinished)
{
    int dummy = 0;
    if (!previous)
        previous = &dummy;
    *previous = version(db);
    if (*previous == currentVersion())
        return true;
    const bool postgres = SqlDialect::isPostgres(db);
    // Two sessions opening an old database must not both upgrade it: SQLite's
    // IMMEDIATE takes the write lock, PostgreSQL's advisory lock serves all servers.
    if (!run(db, SqlDialect::beginWrite(db), error))
        return false;
    bool ok =
        !postgres ||
        run(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SqlDialect::kSchemaLock),
            error);
    const int from = ok ? version(db) : -1;
    *previous = from;
    if (ok && from < 0) {
        *error = QStringLiteral("Schemaversion nicht lesbar");
        ok = false;
    } else if (from > currentVersion()) {
        *error = QStringLiteral("Datenbank hat Schemaversion %1, dieses Programm kennt nur bis %2")
                     .arg(from)
                     .arg(currentVersion());
        ok = false;
    }
    if (ok && postgres && from == 0)
        ok = run(db, QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                 error);
    for (int v = from + 1; ok && v <= currentVersion(); ++v) {
        for (const QString& sql : statements(v, postgres)) {
            if (!run(db, sql, error)) {
                ok = false;
                break;
            }
        }
    }
    if (ok && from < kHashedPasswords)
        ok = hashPasswords(db, passwords, error);
    if (ok && from == 0 && unfinished)
        ok = run(db, QStringLiteral("INSERT INTO unfinished VALUES (1)"), error);
    // The number is ours, not input (PRAGMA takes no bound values).
    if (ok && postgres)
        ok = run(db, QStringLiteral("DELETE FROM schema_version"), error) &&
             run(db, QStringLiteral("INSERT INTO schema_version VALUES (%1)").arg(currentVersion()),
                 error);
    else if (ok)
        ok = run(db, QStringLiteral("PRAGMA user_version = %1").arg(currentVersion()), error);
    if (!ok) {
        QString ignored;
        run(db, QStringLiteral("ROLLBACK"), &ignored);
        return false;
    }
    return run(db, QStringLiteral("COMMIT"), error);
}
