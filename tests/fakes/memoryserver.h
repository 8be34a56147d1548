#pragma once

#include "dbconnection.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

// An in-memory database server behind the connection object contract, for
// tests of the session routines. Register it under "CacheObject.Factory" with
// install(); every connection object created then talks to this one state.
class MemoryServer : public std::enable_shared_from_this<MemoryServer>
{
public:
    using Rows = QList<QVariantList>;

    static std::shared_ptr<MemoryServer> install();

    // Connect fails for the first failConnects attempts, then succeeds while reachable.
    int failConnects = 0;
    bool reachable = true;
    // A namespace the server does not have: a connect to it is refused (3).
    QString unknownNamespace;
    // Every operation on a connection fails with a server error (10).
    bool failing = false;
    int connectAttempts = 0;
    QStringList connectStrings;
    int objectsCreated = 0;

    // "Xecute" of QN.Windows: every command, and the output it gives.
    QStringList commands;
    std::function<QString(const QString&)> xecute;

    // Class methods by "Class.method".
    QHash<QString, std::function<QVariant(const QVariantList&)>> classMethods;
    QList<QPair<QString, QVariantList>> classMethodCalls;
    // Queries by "Class.query": rows for the arguments given.
    QHash<QString, std::function<Rows(const QVariantList&)>> queries;
    QList<QPair<QString, QVariantList>> queryCalls;
    // Stored objects by "Class" "||"-id; unknown ids raise an error.
    QHash<QString, QVariantMap> objects;
    // Passwords by user id ("1||ABC") for "PasswortPruefen" of QN.ParPersEdv, which
    // gives 1 when the password fits; a user not listed here is checked against
    // its property "passwort".
    QHash<QString, QString> passwords;
    QStringList passwordChecks; // the ids checked
    QStringList saved;          // "Class|id" per sys_save
    int closes = 0;             // sys_close calls
    bool connected = false;
    // Whether the server takes the connection as signed on; a password check
    // that fits an active user sets it. As dorvanel-server does, it refuses
    // before that (16) the trucks, the document lists, the assignments and
    // every save, a server-list entry's too.
    bool signedOn = false;
    // The server no longer takes the sign-on a connection repeats as it
    // connects (the user was deactivated): a connect leaves the connection
    // without sign-on and says its sign-on is lost.
    bool refuseRepeatedSignOn = false;

    void add(const QString& className, const QString& id, const QVariantMap& properties)
    {
        objects.insert(className + QLatin1Char('|') + id, properties);
    }
};

// Server error numbers the memory server raises.
namespace MemoryErrors
{
constexpr int NotFound = 5809;
constexpr int NoMember = 5001;
} // namespace MemoryErrors
