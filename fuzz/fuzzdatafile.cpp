#include "fuzzentries.h"

#include <database.h>
#include <datafile.h>
#include <storage.h>

#include <QSqlQuery>

namespace
{
const QStringList kTables = {
    QStringLiteral("assignment_history"),
    QStringLiteral("documents"),
    QStringLiteral("trucks"),
    QStringLiteral("users"),
    QStringLiteral("persons"),
    QStringLiteral("departments"),
    QStringLiteral("servers"),
    QStringLiteral("globals"),
};

// An empty namespace, made once and emptied after every import that loaded something.
struct World {
    Storage storage{Fuzz::scratchFolder()};
    std::unique_ptr<Database> database;

    World()
    {
        QString error;
        database = storage.openOrCreate(QStringLiteral("IMPORT"), &error);
        if (!database)
            Fuzz::fail("datafile", QStringLiteral("Namespace: %1").arg(error));
    }

    void clear()
    {
        QSqlQuery query(database->db());
        for (const QString& table : kTables) {
            if (!query.exec(QStringLiteral("DELETE FROM ") + table))
                Fuzz::fail("datafile", QStringLiteral("%1 nicht geleert").arg(table));
        }
    }
};
} // namespace

int Fuzz::dataFile(const uint8_t* data, size_t size)
{
    ensureApplication();
    static World world;
    QSqlDatabase& db = world.database->db();
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    if (!DataFile::import(db, world.database->passwords(), content, &error)) {
        if (error.isEmpty())
            fail("datafile", QStringLiteral("abgelehnt ohne Grund"));
        if (DataFile::exportAll(db) != QByteArray("DORVANEL-DATA\t1\n"))
            fail("datafile", QStringLiteral("abgelehnte Datei hat etwas geladen"));
        return 0;
    }
    // What was loaded, exported and loaded again, exports the same.
    const QByteArray exported = DataFile::exportAll(db);
    world.clear();
    if (!DataFile::import(db, world.database->passwords(), exported, &error))
        fail("datafile", QStringLiteral("eigener Export nicht ladbar: %1").arg(error));
    if (DataFile::exportAll(db) != exported)
        fail("datafile", QStringLiteral("Export nach erneutem Laden anders"));
    world.clear();
    return 0;
}
