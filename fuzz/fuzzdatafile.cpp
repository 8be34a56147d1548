/*
 * Fuzz target for the data-file import, using one namespace in a scratch folder that is created
 * once and receives every input. A rejected file must give a reason and leave the export identical
 * to that of the empty namespace, so an import is checked to load all or nothing. An accepted file
 * must survive export, clearing and re-import with an identical second export.
 */
#include "fuzzentries.h"

#include <database.h>
#include <datafile.h>
#include <storage.h>

#include <QSqlQuery>

namespace
{
// clear empties these tables in this order by deleting all of their rows.
const QStringList kTables = {
    QStringLiteral("assignment_history"),
    QStringLiteral("documents"),
    QStringLiteral("trucks"),
    QStringLiteral("users"),
    QStringLiteral("persons"),
    QStringLiteral("departments"),
    QStringLiteral("servers"),
    QStringLiteral("globals"),
    QStringLiteral("password_salts"),
};

// An empty namespace, made once and emptied after every import that loaded something.
struct World {
    Storage storage{Fuzz::scratchFolder()};
    std::unique_ptr<Database> database;
    QByteArray empty; // the export of the empty namespace

    World()
    {
        // Clear passwords of the inputs are hashed: cheaply, for the fuzzer's speed.
        storage.setHashCost(PasswordHash::kLeastCost);
        QString error;
        database = storage.openOrCreate(QStringLiteral("IMPORT"), &error);
        if (!database)
            Fuzz::fail("datafile", QStringLiteral("Namespace: %1").arg(error));
        // Taken once, right after creation, as the reference that every rejected import is
        // compared against.
        empty = DataFile::exportAll(database->db(), database->passwords());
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
    const PasswordHash& passwords = world.database->passwords();
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    if (!DataFile::import(db, passwords, content, &error)) {
        if (error.isEmpty())
            fail("datafile", QStringLiteral("abgelehnt ohne Grund"));
        if (DataFile::exportAll(db, passwords) != world.empty)
            fail("datafile", QStringLiteral("abgelehnte Datei hat etwas geladen"));
        return 0;
    }
    // What was loaded, exported and loaded again, exports the same.
    const QByteArray exported = DataFile::exportAll(db, passwords);
    // Cleared before the re-import, so the exported file loads into an empty namespace just as the
    // first file did.
    world.clear();
    if (!DataFile::import(db, passwords, exported, &error))
        fail("datafile", QStringLiteral("eigener Export nicht ladbar: %1").arg(error));
    if (DataFile::exportAll(db, passwords) != exported)
        fail("datafile", QStringLiteral("Export nach erneutem Laden anders"));
    // Cleared again so that the next input starts from the empty namespace; a rejected input needs
    // no clearing because it must have loaded nothing.
    world.clear();
    return 0;
}
