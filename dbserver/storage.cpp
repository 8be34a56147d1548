#include "storage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{
const QString kSuffix = QStringLiteral(".sqlite");
}

Storage::Storage(QString dataDir) : m_dataDir(std::move(dataDir)) {}

bool Storage::isValidNamespace(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_%-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

QString Storage::canonicalNamespace(const QString& name)
{
    return name.toUpper();
}

QString Storage::path(const QString& ns) const
{
    return QDir(m_dataDir).filePath(canonicalNamespace(ns) + kSuffix);
}

bool Storage::exists(const QString& ns) const
{
    return isValidNamespace(ns) && QFileInfo(path(ns)).isFile();
}

QStringList Storage::namespaces() const
{
    QStringList result;
    const QStringList files =
        QDir(m_dataDir).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString ns = file.chopped(kSuffix.size());
        if (isValidNamespace(ns) && ns == canonicalNamespace(ns))
            result.append(ns);
    }
    return result;
}

std::unique_ptr<Database> Storage::open(const QString& ns, QString* error) const
{
    if (!exists(ns)) {
        *error = QStringLiteral("Namespace \"%1\" existiert nicht").arg(ns);
        return nullptr;
    }
    return Database::open(path(ns), false, error);
}

std::unique_ptr<Database> Storage::openOrCreate(const QString& ns, QString* error) const
{
    if (!isValidNamespace(ns)) {
        *error = QStringLiteral("Ungültiger Namespace-Name \"%1\"").arg(ns);
        return nullptr;
    }
    if (!QDir().mkpath(m_dataDir)) {
        *error = QStringLiteral("Datenordner \"%1\" kann nicht angelegt werden").arg(m_dataDir);
        return nullptr;
    }
    return Database::open(path(ns), true, error);
}
