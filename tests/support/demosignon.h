#pragma once

#include "dbconnection.h"

// Signs a connection on as the sign-on does, by default as the demo user ABC
// of company 1; before that the server serves little more than the sign-on.
inline bool demoAnmelden(DbConnection& connection, const QString& id = QStringLiteral("1||ABC"),
                         const QString& passwort = QStringLiteral("demo"))
{
    DbObjectPtr users = connection.ClassObject(QStringLiteral("QN.ParPersEdv"));
    return users->call(QStringLiteral("PasswortPruefen"), {id, passwort}).toLongLong() == 1;
}
