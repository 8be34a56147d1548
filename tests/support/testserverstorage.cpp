// What reads or removes a test server's storage directly: the server's own
// storage classes, which only the Linux build has.
#include "testbackend.h"
#include "testserver.h"

#include <database.h>
#include <storage.h>

std::unique_ptr<Database> TestServer::openNamespace(const QString& ns) const
{
    QString error;
    std::unique_ptr<Database> db = Storage(m_dataDir, m_databaseUrl).open(ns, &error);
    if (!db)
        qWarning("%s", qPrintable(error));
    return db;
}

void TestBackend::removeAll(const QString& dataDir, const QString& databaseUrl)
{
    if (databaseUrl.isEmpty())
        return; // the temporary folder goes with its owner
    const Storage storage(dataDir, databaseUrl);
    QString error;
    for (const QString& ns : storage.namespaces()) {
        if (!storage.remove(ns, &error))
            qWarning("Namespace %s bleibt: %s", qPrintable(ns), qPrintable(error));
    }
}
