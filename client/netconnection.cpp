/*
 * Implements the database connection over a NetChannel. For each server and namespace it keeps the
 * arguments of the last password check that found an active user. Connect parses the connection
 * string, opens a fresh channel and repeats that stored check, so the new session is signed on
 * again; the objects it hands out share the channel. The sign-on table is process-wide and guarded
 * by one mutex, so connections to the same target share a stored sign-on.
 */
#include "netconnection.h"

#include "netclassobject.h"
#include "netresultset.h"
#include "netstoredobject.h"

#include <classnames.h>
#include <messages.h>

#include <QHash>
#include <QMutex>
#include <QVariantMap>
#include <atomic>

namespace
{
// Defaults for connections created through the registry; setDefaultTimeouts changes them and the
// default constructor reads them.
std::atomic<int> g_connectTimeoutMs = NetConnection::kDefaultConnectTimeoutMs;
std::atomic<int> g_requestTimeoutMs = NetConnection::kDefaultRequestTimeoutMs;

// The arguments of the last successful password check per server and namespace.
QMutex g_signOnLock;
QHash<QString, QVariantList>& signOns()
{
    static QHash<QString, QVariantList> map;
    return map;
}
} // namespace

bool NetConnection::isPasswordCheck(const QString& className, const QString& method)
{
    return className == Wire::Class::ParPersEdv && method == Wire::Member::PasswortPruefen;
}

void NetConnection::passwordFitted(const std::shared_ptr<NetChannel>& channel,
                                   const QString& target, const QVariantList& args)
{
    bool active = false;
    try {
        // Before the sign-on the server gives a user's "Aktiv" alone, which is all it takes.
        NetStoredObject user(channel, Wire::Class::ParPersEdv, args.value(0).toString());
        user.load();
        active = user.property(QStringLiteral("Aktiv")).toString() == QLatin1String("J");
    } catch (const DbError& e) {
        // Only transport errors propagate; any refusal leaves active false, and nothing is kept.
        if (isConnectionError(e))
            throw;
    }
    if (!active)
        return;
    QMutexLocker locker(&g_signOnLock);
    signOns().insert(target, args);
}

bool NetConnection::repeatSignOn()
{
    m_signOnLost = false;
    QVariantList args;
    {
        QMutexLocker locker(&g_signOnLock);
        // take removes the entry, so it comes back only if the check below succeeds again through
        // passwordFitted.
        args = signOns().take(m_target);
    }
    if (args.isEmpty())
        return true;
    // The check is kept again only when it signs on again (passwordFitted).
    try {
        NetClassObject(m_channel, Wire::Class::ParPersEdv, m_target)
            .call(Wire::Member::PasswortPruefen, args);
    } catch (const DbError& e) {
        // On a lost connection the entry is restored, so a later Connect can try again, and this
        // Connect reports false.
        if (isConnectionError(e)) {
            {
                QMutexLocker locker(&g_signOnLock);
                signOns().insert(m_target, args);
            }
            m_lastError = e.description();
            Disconnect();
            return false;
        }
        // Refused outright: the user is no longer there.
    }
    QMutexLocker locker(&g_signOnLock);
    // Lost means the check ran but did not store its arguments again: the password no longer fits
    // or the user is inactive or gone.
    m_signOnLost = !signOns().contains(m_target);
    return true;
}

bool NetConnection::signOnLost() const
{
    QMutexLocker locker(&g_signOnLock);
    // Another connection may have signed on to the same target since, refilling the table and
    // ending the loss.
    return m_signOnLost && !signOns().contains(m_target);
}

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
    m_refusal = 0;
    m_signOnLost = false;
    const std::optional<NetAddress> address = parseConnectionString(connectionString, &m_lastError);
    if (!address)
        return false;
    // A fresh channel: objects of an earlier connection keep their own, closed one.
    auto channel = std::make_shared<NetChannel>(m_connectTimeoutMs, m_requestTimeoutMs);
    if (!channel->open(*address, &m_lastError, &m_refusal))
        return false;
    m_channel = std::move(channel);
    // For host "srv", port 5000 and namespace "user" the key is "srv[5000]:USER"; upper-casing
    // lets namespaces that differ only in case share one sign-on.
    m_target = QStringLiteral("%1[%2]:%3")
                   .arg(address->host)
                   .arg(address->port)
                   .arg(address->ns.toUpper());
    // Connect fails here only when repeating the sign-on loses the connection; a refused sign-on
    // still connects, with signOnLost set.
    return repeatSignOn();
}

bool NetConnection::IsConnected()
{
    return m_channel && m_channel->isOpen();
}

void NetConnection::Disconnect()
{
    if (m_channel) {
        m_channel->close();
        m_channel.reset();
    }
}

const std::shared_ptr<NetChannel>& NetConnection::connected() const
{
    // Objects cannot be created before Connect or after Disconnect.
    if (!m_channel)
        throw DbError(DbErrors::NotConnected, QStringLiteral("Keine Verbindung zum Server"));
    return m_channel;
}

DbObjectPtr NetConnection::ClassObject(const QString& className)
{
    // No round trip: a class the server does not know fails with its first call.
    return std::make_shared<NetClassObject>(connected(), className, m_target);
}

DbObjectPtr NetConnection::OpenById(const QString& className, const QString& id)
{
    auto object = std::make_shared<NetStoredObject>(connected(), className, id);
    // Loading at once makes an unknown id fail here rather than at first use.
    object->load();
    return object;
}

DbResultSetPtr NetConnection::OpenQuery(const QString& className, const QString& queryName)
{
    return std::make_shared<NetResultSet>(connected(), className, queryName,
                                          Wire::kDefaultBatchRows);
}

void registerNetConnector()
{
    // Each created connection reads the default timeouts current at that moment.
    DbConnectionRegistry::add(kConnectionProgId, [] { return std::make_shared<NetConnection>(); });
}
