#pragma once

#include "dbconnection.h"
#include "netchannel.h"

#include <memory>

// The network connector: the database contract over the wire protocol to
// dorvanel-server. Calls block the calling thread (no event loop runs) for at
// most the connect or request timeout.
class NetConnection : public DbConnection
{
public:
    static constexpr int kDefaultConnectTimeoutMs = 3000;
    static constexpr int kDefaultRequestTimeoutMs = 30000;

    NetConnection();
    NetConnection(int connectTimeoutMs, int requestTimeoutMs);
    ~NetConnection() override;

    // Timeouts of connectors created from now on (tests shorten them).
    static void setDefaultTimeouts(int connectTimeoutMs, int requestTimeoutMs);

    bool Connect(const QString& connectionString) override;
    bool IsConnected() override;
    void Disconnect() override;
    DbObjectPtr ClassObject(const QString& className) override;
    DbObjectPtr OpenById(const QString& className, const QString& id) override;
    DbResultSetPtr OpenQuery(const QString& className, const QString& queryName) override;
    QString lastError() const override { return m_lastError; }
    int lastRefusal() const override { return m_refusal; }
    bool signOnLost() const override;

    // The server serves a connection only after a password check has signed it
    // on. The last check that did so is kept in memory per server and namespace
    // and repeated when a connector connects there again (the client makes a new
    // connection after the server dropped an idle one), so the sign-on holds.
    // When the server refuses the repeated check, the connection stays up
    // without a sign-on, the check is forgotten and signOnLost() says so.
    static bool isPasswordCheck(const QString& className, const QString& method);
    // A password check on the channel gave 1: it signed the connection on if
    // its user is active (the server signs on no inactive user), and only then
    // is it kept to be repeated. A lost connection throws DbError.
    static void passwordFitted(const std::shared_ptr<NetChannel>& channel, const QString& target,
                               const QVariantList& args);

private:
    const std::shared_ptr<NetChannel>& connected() const;
    bool repeatSignOn();

    int m_connectTimeoutMs;
    int m_requestTimeoutMs;
    std::shared_ptr<NetChannel> m_channel;
    QString m_target; // server and namespace of the connection
    QString m_lastError;
    int m_refusal = 0;
    bool m_signOnLost = false;
};

// Registers the network connector as "CacheObject.Factory".
void registerNetConnector();
