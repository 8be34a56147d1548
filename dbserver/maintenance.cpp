#include "maintenance.h"

#include "datafile.h"
#include "demodata.h"
#include "servererror.h"

#include <QFile>
#include <QSaveFile>

namespace
{
void removeDatabaseFiles(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}
} // namespace

bool Maintenance::ensureDemo(const Storage& storage, const QString& ns, const QDate& today,
                             bool* created, QString* error)
{
    *created = false;
    if (storage.exists(ns))
        return true;
    std::unique_ptr<Database> db = storage.openOrCreate(ns, error);
    if (!db)
        return false;
    try {
        DemoData::create(db->db(), Storage::canonicalNamespace(ns), today);
    } catch (const ServerError& e) {
        *error = e.text();
        db.reset();
        removeDatabaseFiles(storage.path(ns));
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
    const bool existed = storage.exists(ns);
    std::unique_ptr<Database> db =
        existed ? storage.open(ns, error) : storage.openOrCreate(ns, error);
    if (!db)
        return false;
    const bool ok = DataFile::import(db->db(), content, error);
    if (!ok && !existed) {
        db.reset();
        removeDatabaseFiles(storage.path(ns));
    }
    if (!ok)
        *error = QStringLiteral("%1: %2").arg(path, *error);
    return ok;
}

bool Maintenance::exportFile(const Storage& storage, const QString& ns, const QString& path,
                             QString* error)
{
    std::unique_ptr<Database> db = storage.open(ns, error);
    if (!db)
        return false;
    QByteArray content;
    try {
        content = DataFile::exportAll(db->db());
    } catch (const ServerError& e) {
        *error = e.text();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
