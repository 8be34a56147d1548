/*
 * Connects to the server over a NetChannel and hands out server objects that share it. ClassObject
 * and OpenById each send a request first, while OpenQuery sends nothing until Execute. Connect
 * always starts from a closed state and installs the new channel only after it opens, so a failed
 * attempt leaves the connection with no channel. Timeouts come from process-wide defaults read
 * when the connection is built.
 */
#include "netconnection.h"

#include "netclassobject.h"
#include "netresultset.h"
#include "netstoredobject.h"
#include "netvalues.h"

#include <messages.h>

#include <QVariantMap>
#include <atomic>

namespace
{
std::atomic<int> g_connectTimeoutMs = NetConnection::kDefaultConnectTimeoutMs;
std::atomic<int> g_requestTimeoutMs = NetConnection::kDefaultRequestTimeoutMs;
} // namespace

// The defaults are read at construction, so a later setDefaultTimeouts changes only connections
// built afterwards.
NetConnection::NetConnection() : NetConnection(g_connectTimeoutMs, g_requestTimeoutMs) {}

NetConnection::NetConnection(int connectTimeoutMs, int requestTimeoutMs)
    : m_connectTimeoutMs(connectTimeoutMs), m_requestTimeoutMs(requestTimeoutMs)
{
}

NetConnection::~NetConnection()
{
    Disconnect();
}

void NetConnection::setDefaultTimeouts(int connectTimeoutMs, int requestTimeoutMs)
{
    g_connectTimeoutMs = connectTimeoutMs;
    g_requestTimeoutMs = requestTimeoutMs;
}

bool NetConnection::Connect(const QString& connectionString)
{
    Disconnect();
    m_lastError.clear();
    const std::optional<NetAddress> address = parseConnectionString(connectionString, &m_lastError);
    if (!address)
        return false;
    // A fresh channel: objects of an earlier connection keep their own, closed one.
    auto channel = std::make_shared<NetChannel>(m_connectTimeoutMs, m_requestTimeoutMs);
    if (!channel->open(*address, &m_lastError))
        return false;
    m_channel = std::move(channel);
    return true;
}

bool NetConnection::IsConnected()
{
    return m_channel && m_channel->isOpen();
}

void NetConnection::Disconnect()
{
    if (m_channel) {
        // The channel is closed before the reference is dropped, because objects already handed
        // out still share it and must see it closed.
        m_channel->close();
        m_channel.reset();
    }
}

const std::shared_ptr<NetChannel>& NetConnection::connected() const
{
    // Only a missing channel throws; a channel that is present but closed is still returned.
    if (!m_channel)
        throw DbError(DbErrors::NotConnected, QStringLiteral("Keine Verbindung zum Server"));
    return m_channel;
}

DbObjectPtr NetConnection::ClassObject(const QString& className)
{
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Class);
    request.insert(Wire::Key::ClassName, className);
    // The reply is not used; only an error thrown by the request keeps the object from being made.
    connected()->request(request);
    return std::make_shared<NetClassObject>(m_channel, className);
}

DbObjectPtr NetConnection::OpenById(const QString& className, const QString& id)
{
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Open);
    request.insert(Wire::Key::ClassName, className);
    request.insert(Wire::Key::ObjectId, id);
    // A reply without Props gives an empty map, so the object starts with no properties.
    const QCborMap props = connected()->request(request).value(Wire::Key::Props).toMap();
    QVariantMap properties;
    for (auto it = props.constBegin(); it != props.constEnd(); ++it)
        properties.insert(it.key().toString(), NetValues::fromWire(it.value()));
    return std::make_shared<NetStoredObject>(m_channel, className, id, properties);
}

DbResultSetPtr NetConnection::OpenQuery(const QString& className, const QString& queryName)
{
    return std::make_shared<NetResultSet>(connected(), className, queryName,
                                          Wire::kDefaultBatchRows);
}

void registerNetConnector()
{
    DbConnectionRegistry::add(kConnectionProgId, [] { return std::make_shared<NetConnection>(); });
}
