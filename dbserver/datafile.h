#pragma once

#include "passwordhash.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

// The import and export file of a namespace (docs/dataformat.md): UTF-8
// text, one record per line, fields separated by tabs.
namespace DataFile
{

// Adds the records of a file to the namespace in one transaction. A bad file
// loads nothing; error then names the line and the reason.
bool import(QSqlDatabase& db, const PasswordHash& passwords, const QByteArray& content,
            QString* error);

// All data of the namespace as file content, with the mark of the key that
// its password hashes belong to.
QByteArray exportAll(QSqlDatabase& db, const PasswordHash& passwords);

QString escape(const QString& field);
// false for a "%" not followed by 09, 0A, 0D or 25.
bool unescape(const QString& field, QString* result);

} // namespace DataFile
