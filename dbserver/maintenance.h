#pragma once

#include "storage.h"

#include <QDate>
#include <QString>

// The operator's one-off tasks on a namespace. Each gives false with the
// reason in error when it fails.
namespace Maintenance
{

// Creates the namespace with demo data unless it exists; created tells which.
bool ensureDemo(const Storage& storage, const QString& ns, const QDate& today, bool* created,
                QString* error);
bool generateDocuments(const Storage& storage, const QString& ns, int count, const QDate& today,
                       QString* error);
// Loads the file into the namespace (created when missing). A bad file loads
// nothing and leaves no new namespace behind.
bool importFile(const Storage& storage, const QString& ns, const QString& path, QString* error);
// Copies a namespace that the target does not have yet, e.g. from the SQLite
// data folder to PostgreSQL, through the data file's form. A failed copy
// leaves nothing in the target.
bool copyNamespace(const Storage& source, const Storage& target, const QString& ns, QString* error);
// Writes the namespace to the file, replacing it only when complete.
bool exportFile(const Storage& storage, const QString& ns, const QString& path, QString* error);

// A user, as the operator names it: company "||" personnel code, the code as
// shown (MÜL) or as stored (M]L). Each change counts from the user's next
// password check; connections signed on as a deactivated user end within
// --user-recheck.
bool setUserActive(const Storage& storage, const QString& ns, const QString& user, bool active,
                   QString* error);
bool setUserPassword(const Storage& storage, const QString& ns, const QString& user,
                     const QString& password, QString* error);

} // namespace Maintenance
