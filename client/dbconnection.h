#pragma once

#include "dbobject.h"

#include <QString>
#include <functional>
#include <memory>

// The connection object ("CacheObject.Factory"): the one way to the database
// server. Connect gives false when no connection could be made (reason in
// lastError()); IsConnected is false once the server has gone; a second
// Disconnect is harmless. The other operations throw DbError on failure.
class DbConnection
{
public:
    virtual ~DbConnection() = default;

    virtual bool Connect(const QString& connectionString) = 0;
    virtual bool IsConnected() = 0;
    virtual void Disconnect() = 0;
    virtual DbObjectPtr ClassObject(const QString& className) = 0;
    virtual DbObjectPtr OpenById(const QString& className, const QString& id) = 0;
    virtual DbResultSetPtr OpenQuery(const QString& className, const QString& queryName) = 0;

    // Why the last Connect gave false; empty when it did not.
    virtual QString lastError() const { return {}; }
    // The server's error number when the last Connect reached the server and
    // it refused the connection for good (a namespace it does not have, a
    // protocol it does not speak): trying again cannot help. 0 when Connect
    // succeeded or the server was not reached.
    virtual int lastRefusal() const { return 0; }
    // True when the server no longer took the sign-on that this connection
    // repeated as it connected (the user's password changed, the user was
    // deactivated or removed) and nobody has signed on there since. The
    // connection is up all the same; what needs a sign-on fails with 16.
    virtual bool signOnLost() const { return false; }
};
using DbConnectionPtr = std::shared_ptr<DbConnection>;

// Connection objects are created by name. Production registers the network
// connector as "CacheObject.Factory"; tests register an in-memory server.
namespace DbConnectionRegistry
{
using Factory = std::function<DbConnectionPtr()>;

void add(const QString& name, Factory factory);
void remove(const QString& name);
// Creates a new object of that name; throws DbError for an unknown name.
DbConnectionPtr create(const QString& name);
} // namespace DbConnectionRegistry

inline const QString kConnectionProgId = QStringLiteral("CacheObject.Factory");
