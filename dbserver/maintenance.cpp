/*
 * Carries out the operator's one-off tasks on a namespace against a Storage. Each task opens or
 * creates the namespace's Database, does its work through DataFile, DemoData, a users UPDATE or
 * PasswordStore, and turns a thrown ServerError into false with its text in error. Import and copy
 * both go through importContent, which takes a lock file for SQLite before anything is created
 * and, on failure, calls removeCreated, which deletes the namespace only if this run created it.
 * User changes first split the operator's user id with splitUser.
 */
#include "maintenance.h"

#include "datafile.h"
#include "demodata.h"
#include "passwordstore.h"
#include "servererror.h"
#include "serverlog.h"
#include "sevenbit.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSqlQuery>

namespace
{
// Company and stored personnel code of a user id; false when it has no "||".
bool splitUser(const QString& user, QString* company, QString* code, QString* error)
{
    // Worked cases: "1||ABC" gives bar 1, company "1" and code from "ABC"; "||ABC" gives bar 0 and
    // is refused (empty company); "1||" gives 1 + 2 >= 3 and is refused (empty code); no "||"
    // gives -1.
    const qsizetype bar = user.indexOf(QLatin1String("||"));
    if (bar <= 0 || bar + 2 >= user.size()) {
        *error =
            QStringLiteral("Benutzer \"%1\": Firma||Personalcode erwartet, z. B. 1||ABC").arg(user);
        return false;
    }
    *company = user.left(bar);
    *code = SevenBit::toStored(user.mid(bar + 2));
    return true;
}

QString noSuchUser(const QString& user, const QString& ns)
{
    return QStringLiteral("Benutzer %1 gibt es in Namespace %2 nicht").arg(user, ns);
}

// Takes away a namespace that this run created and could not fill.
void removeCreated(const Storage& storage, const QString& ns, std::unique_ptr<Database> db)
{
    // The flag is read while db still exists, and db is released before storage.remove runs, so
    // the removal never happens while this connection is still open.
    const bool created = db && db->created();
    db.reset();
    // A failed removal is not reported: the caller reports the error that made the import fail.
    QString ignored;
    if (created)
        storage.remove(ns, &ignored);
}

bool importContent(const Storage& storage, const QString& ns, const QByteArray& content,
                   QString* error)
{
    // Writing clients of this namespace learn that an import runs (SQLite: it
    // holds the file's write lock until it commits).
    std::unique_ptr<QLockFile> lock;
    // The lock applies only to SQLite with a valid name; the data folder is created first so that
    // a fresh install also gets the lock. tryLock(0) fails at once instead of waiting, and the
    // lock is held until this function returns, through both the import and any removal.
    if (!storage.isPostgres() && Storage::isValidNamespace(ns) &&
        QDir().mkpath(storage.dataDir())) {
        lock = std::make_unique<QLockFile>(Database::importLockPath(storage.path(ns)));
        if (!lock->tryLock(0)) {
            *error = QStringLiteral("Namespace %1 wird schon eingelesen").arg(ns);
            return false;
        }
    }
    std::unique_ptr<Database> db = storage.openOrCreate(ns, error, true);
    if (!db)
        return false;
    ServerLog::write(QStringLiteral("Import in Namespace %1 läuft").arg(ns));
    if (DataFile::import(db->db(), db->passwords(), content, error))
        return true;
    // A namespace that existed before stays as it is after a failed import; only one created here
    // is removed.
    removeCreated(storage, ns, std::move(db));
    return false;
}
} // namespace

bool Maintenance::ensureDemo(const Storage& storage, const QString& ns, const QDate& today,
                             bool* created, QString* error)
{
    *created = false;
    if (storage.exists(ns))
        return true;
    std::unique_ptr<Database> db = storage.openOrCreate(ns, error, true);
    if (!db)
        return false;
    // Another server may have made it meanwhile: only its maker fills it.
    if (!db->created())
        return true;
    try {
        // The demo data is made under the canonical form of the namespace name, not the form the
        // operator typed.
        DemoData::create(db->db(), db->passwords(), Storage::canonicalNamespace(ns), today);
    } catch (const ServerError& e) {
        *error = e.text();
        removeCreated(storage, ns, std::move(db));
        return false;
    }
    *created = true;
    return true;
}

bool Maintenance::generateDocuments(const Storage& storage, const QString& ns, int count,
                                    const QDate& today, QString* error)
{
    std::unique_ptr<Database> db = storage.open(ns, error);
    if (!db)
        return false;
    try {
        DemoData::generateDocuments(db->db(), count, today);
    } catch (const ServerError& e) {
        *error = e.text();
        return false;
    }
    return true;
}

bool Maintenance::importFile(const Storage& storage, const QString& ns, const QString& path,
                             QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    if (importContent(storage, ns, content, error))
        return true;
    *error = QStringLiteral("%1: %2").arg(path, *error);
    return false;
}

bool Maintenance::copyNamespace(const Storage& source, const Storage& target, const QString& ns,
                                QString* error)
{
    std::unique_ptr<Database> from = source.open(ns, error);
    if (!from)
        return false;
    QByteArray content;
    try {
        content = DataFile::exportAll(from->db(), from->passwords());
    } catch (const ServerError& e) {
        *error = e.text();
        return false;
    }
    // The source is closed before the target is checked. The check refuses an existing namespace,
    // so a copy never merges into data that is already there.
    from.reset();
    if (target.exists(ns)) {
        *error = QStringLiteral("Namespace \"%1\" gibt es am Ziel schon").arg(ns);
        return false;
    }
    return importContent(target, ns, content, error);
}

bool Maintenance::exportFile(const Storage& storage, const QString& ns, const QString& path,
                             QString* error)
{
    std::unique_ptr<Database> db = storage.open(ns, error);
    if (!db)
        return false;
    QByteArray content;
    try {
        content = DataFile::exportAll(db->db(), db->passwords());
    } catch (const ServerError& e) {
        *error = e.text();
        return false;
    }
    // The export holds the password hashes: the owner's alone, also where it
    // replaces a file that others could read.
    QSaveFile file(path);
    // The permissions are set before the content is written, and commit replaces the file at path
    // only after every step has succeeded.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool Maintenance::setUserActive(const Storage& storage, const QString& ns, const QString& user,
                                bool active, QString* error)
{
    QString company;
    QString code;
    if (!splitUser(user, &company, &code, error))
        return false;
    std::unique_ptr<Database> db = storage.open(ns, error);
    if (!db)
        return false;
    try {
        WriteTransaction transaction(db->db());
        QSqlQuery query(db->db());
        query.prepare(QStringLiteral("UPDATE users SET aktiv = ? WHERE company = ? AND code = ?"));
        // The aktiv column stores "J" for active and "N" for inactive.
        query.addBindValue(active ? QStringLiteral("J") : QStringLiteral("N"));
        query.addBindValue(company);
        query.addBindValue(code);
        execOrThrow(query);
        // Exactly one row is expected. Zero means no such user, and the return leaves the
        // transaction uncommitted.
        if (query.numRowsAffected() != 1) {
            *error = noSuchUser(user, ns);
            return false;
        }
        transaction.commit();
    } catch (const ServerError& e) {
        *error = e.text();
        return false;
    }
    return true;
}

bool Maintenance::setUserPassword(const Storage& storage, const QString& ns, const QString& user,
                                  const QString& password, QString* error)
{
    QString company;
    QString code;
    if (!splitUser(user, &company, &code, error))
        return false;
    // An empty password is refused before the database is opened.
    if (password.isEmpty()) {
        *error = QStringLiteral("Leeres Passwort: es passt zu niemandem, nichts geändert");
        return false;
    }
    std::unique_ptr<Database> db = storage.open(ns, error);
    if (!db)
        return false;
    try {
        // setPassword gives false when no such user exists; store errors come as a ServerError
        // instead.
        if (!PasswordStore(db->db(), db->passwords()).setPassword(company, code, password)) {
            *error = noSuchUser(user, ns);
            return false;
        }
    } catch (const ServerError& e) {
        *error = e.text();
        return false;
    }
    return true;
}
