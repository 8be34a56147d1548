#pragma once

#include "passwordhash.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// Demo and benchmark data for a namespace.
namespace DemoData
{

// The demo sign-on: company 1, this personnel code and password.
inline const QString kUser = QStringLiteral("ABC");
inline const QString kPassword = QStringLiteral("demo");

// Fills an empty namespace: two companies with trucks, a few thousand
// documents of the last months (dated back from today), users, departments,
// persons, server-list entries (the first one pointing at 127.0.0.1 port 1973,
// namespace ns) and ^FA(0). The same today gives the same data. Passwords
// are stored hashed.
void create(QSqlDatabase& db, const PasswordHash& passwords, const QString& ns, const QDate& today);

// Adds count documents of company 1 (types BV, SR, LS, AU, numbers above all
// existing ones, dates of the last year, every third with a truck if there is one).
void generateDocuments(QSqlDatabase& db, int count, const QDate& today);

} // namespace DemoData
