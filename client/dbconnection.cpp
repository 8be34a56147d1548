/*
 * Keeps a process-wide table from names to factory functions. create looks up a name and runs its
 * factory. An absent entry, an empty function and a null result all become the same UnknownFactory
 * DbError.
 */
#include "dbconnection.h"

#include <QHash>

namespace
{
QHash<QString, DbConnectionRegistry::Factory>& factories()
{
    // A function-local static is built on first use, so an add from another static initializer
    // finds the table ready.
    static QHash<QString, DbConnectionRegistry::Factory> map;
    return map;
}
} // namespace

void DbConnectionRegistry::add(const QString& name, Factory factory)
{
    // Adding under a name already present replaces the earlier factory.
    factories().insert(name, std::move(factory));
}

void DbConnectionRegistry::remove(const QString& name)
{
    factories().remove(name);
}

DbConnectionPtr DbConnectionRegistry::create(const QString& name)
{
    const auto it = factories().constFind(name);
    if (it == factories().constEnd() || !*it)
        throw DbError(
            DbErrors::UnknownFactory,
            QStringLiteral("Verbindungsobjekt \"%1\" kann nicht erstellt werden").arg(name));
    DbConnectionPtr connection = (*it)();
    if (!connection)
        throw DbError(
            DbErrors::UnknownFactory,
            QStringLiteral("Verbindungsobjekt \"%1\" kann nicht erstellt werden").arg(name));
    return connection;
}
