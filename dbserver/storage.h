#pragma once

#include "database.h"

#include <QString>
#include <QStringList>
#include <memory>

// The data folder: one SQLite file per namespace, named after the namespace in
// upper case with the suffix ".sqlite". Namespace names are letters, digits,
// "_" and "-" (at most 64), so a name can never reach outside the folder.
class Storage
{
public:
    explicit Storage(QString dataDir);

    static bool isValidNamespace(const QString& name);
    // The name as the server keeps it (upper case).
    static QString canonicalNamespace(const QString& name);

    const QString& dataDir() const { return m_dataDir; }
    QString path(const QString& ns) const;
    bool exists(const QString& ns) const;
    QStringList namespaces() const;

    // Opens an existing namespace; null with the reason when it does not exist.
    std::unique_ptr<Database> open(const QString& ns, QString* error) const;
    // Opens a namespace, creating an empty one when it does not exist.
    std::unique_ptr<Database> openOrCreate(const QString& ns, QString* error) const;

private:
    QString m_dataDir;
};
