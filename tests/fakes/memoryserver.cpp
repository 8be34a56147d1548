/*
 * Serves the database interfaces from one MemoryServer held in memory. install registers a
 * connection factory. Every connection, object and result set it makes shares the MemoryServer, so
 * connected, signedOn, the stored objects and the call logs are common to all of them and readable
 * by the test. Calls check the connection first and, for trucks and documents, the sign-on, then
 * record what was asked. Objects are keyed by class and id joined with '|', and queries by class
 * and name joined with '.'.
 */
#include "memoryserver.h"

namespace
{
using ServerPtr = std::shared_ptr<MemoryServer>;

void requireConnected(const ServerPtr& s)
{
    // Not being connected is checked before failing, so a dropped connection reports NotConnected
    // even when failing is also set.
    if (!s->connected)
        throw DbError(DbErrors::NotConnected, QStringLiteral("Keine Verbindung zum Server"));
    if (s->failing)
        throw DbError(10, QStringLiteral("Die Datenbank ist ausgefallen"));
}

// What the server serves only to a connection signed on: the trucks and documents.
void requireSignedOn(const ServerPtr& s, const QString& className)
{
    // Only these two classes need a sign-on. All other classes and queries are served while signed
    // off.
    if (!s->signedOn &&
        (className == QLatin1String("Auftrag.Lkw") || className == QLatin1String("QN.XW")))
        throw DbError(16, QStringLiteral("Nicht angemeldet: zuerst das Passwort prüfen lassen"
                                         " (PasswortPruefen)"));
}

class MemoryObject : public DbObject
{
public:
    MemoryObject(ServerPtr server, QString className, QString key)
        : m_server(std::move(server)), m_class(std::move(className)), m_key(std::move(key))
    {
    }

    QVariant property(const QString& name) override
    {
        requireConnected(m_server);
        auto it = m_server->objects.constFind(m_key);
        // A missing object and a missing member both throw the same NoMember error.
        if (it == m_server->objects.constEnd() || !it->contains(name))
            throw DbError(MemoryErrors::NoMember, QStringLiteral("<PROPERTY DOES NOT EXIST>"));
        return it->value(name);
    }
    // Values only wait in m_pending; the server's stored object changes only at sys_save.
    void setProperty(const QString& name, const QVariant& value) override
    {
        requireConnected(m_server);
        m_pending.insert(name, value);
    }
    QVariant call(const QString& method, const QVariantList& args) override
    {
        // sys_close works without a connection and only counts. Closing after a dropped connection
        // therefore never throws.
        if (method == QLatin1String("sys_close")) {
            ++m_server->closes;
            return {};
        }
        requireConnected(m_server);
        // Only an object opened by id saves here. A class object with an empty key falls through
        // to the method lookup below.
        if (method == QLatin1String("sys_save") && !m_key.isEmpty()) {
            // The server list is read before the sign-on, but not changed.
            if (!m_server->signedOn)
                throw DbError(16, QStringLiteral("Nicht angemeldet: zuerst das Passwort prüfen "
                                                 "lassen (PasswortPruefen)"));
            // Pending values overwrite equally named entries and leave the others. m_pending is
            // not cleared, so a later save writes them again.
            QVariantMap& stored = m_server->objects[m_key];
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
                stored.insert(it.key(), it.value());
            m_server->saved.append(m_key);
            return {};
        }
        if (m_class == QLatin1String("QN.Windows") && method == QLatin1String("Xecute")) {
            const QString command = args.value(0).toString();
            m_server->commands.append(command);
            // Without an xecute handler, every command answers with an empty string.
            return m_server->xecute ? m_server->xecute(command) : QString();
        }
        // The password check on the class object comes before the sign-on check, since it is the
        // call that signs on.
        if (m_class == QLatin1String("QN.ParPersEdv") &&
            method == QLatin1String("PasswortPruefen") && m_key.isEmpty())
            return checkPassword(args.value(0).toString(), args.value(1).toString());
        // Conversion methods give their argument in display form.
        if (method.endsWith(QLatin1String("ToODBC"), Qt::CaseInsensitive))
            return args.value(0);
        // Every other method is looked up as class, dot and method, for example "QN.XW" and "Foo"
        // give "QN.XW.Foo". A call is logged only when a handler exists.
        requireSignedOn(m_server, m_class);
        const QString name = m_class + QLatin1Char('.') + method;
        auto handler = m_server->classMethods.constFind(name);
        if (handler == m_server->classMethods.constEnd())
            throw DbError(MemoryErrors::NoMember, QStringLiteral("<METHOD DOES NOT EXIST>") + name);
        m_server->classMethodCalls.append({name, args});
        return (*handler)(args);
    }

private:
    qint64 checkPassword(const QString& id, const QString& password)
    {
        m_server->passwordChecks.append(id);
        const QString key = m_class + QLatin1Char('|') + id;
        if (!m_server->objects.contains(key))
            throw DbError(MemoryErrors::NotFound,
                          QStringLiteral("ERROR #5809: Objekt nicht gefunden: ") + key);
        // A password the test set for the id wins over the object's stored passwort property.
        const QString stored =
            m_server->passwords.contains(id)
                ? m_server->passwords.value(id)
                : m_server->objects.value(key).value(QStringLiteral("passwort")).toString();
        // An empty password never fits, not even against an empty stored one.
        const bool fits = !password.isEmpty() && stored == password;
        // A fitting password of an inactive user still returns 1 but leaves signedOn unchanged.
        if (fits &&
            m_server->objects.value(key).value(QStringLiteral("Aktiv")) == QLatin1String("J")) {
            m_server->signedOn = true;
            // Clearing this keeps the next Connect from dropping the sign-on again.
            m_server->refuseRepeatedSignOn = false;
        }
        return fits ? 1 : 0;
    }

    ServerPtr m_server;
    QString m_class;
    QString m_key; // empty for the class-level object
    QVariantMap m_pending;
};

class MemoryResultSet : public DbResultSet
{
public:
    MemoryResultSet(ServerPtr server, QString name)
        : m_server(std::move(server)), m_name(std::move(name))
    {
    }
    using DbResultSet::Execute;
    void Execute(const QVariantList& args) override
    {
        requireConnected(m_server);
        // The last dot-separated part, the query name, is dropped, so "Auftrag.Lkw.Offen" is
        // checked as class "Auftrag.Lkw".
        requireSignedOn(m_server, m_name.section(QLatin1Char('.'), 0, -2));
        auto it = m_server->queries.constFind(m_name);
        if (it == m_server->queries.constEnd())
            throw DbError(MemoryErrors::NoMember,
                          QStringLiteral("<QUERY DOES NOT EXIST>") + m_name);
        m_server->queryCalls.append({m_name, args});
        m_rows = (*it)(args);
        // -1 places the cursor before the first row, so the first Next moves to row 0.
        m_row = -1;
    }
    bool Next() override { return ++m_row < m_rows.size(); }
    QVariant Column(int number) override
    {
        if (m_row < 0 || m_row >= m_rows.size())
            throw DbError(DbErrors::NoCurrentRow, QStringLiteral("Keine aktuelle Zeile"));
        // Column numbers start at 1. A number past the row's width gives an empty QVariant instead
        // of an error.
        return m_rows.at(m_row).value(number - 1);
    }
    QVariant property(const QString&) override { return {}; }
    void setProperty(const QString&, const QVariant&) override {}
    QVariant call(const QString& method, const QVariantList&) override
    {
        if (method == QLatin1String("sys_close"))
            ++m_server->closes;
        return {};
    }

private:
    ServerPtr m_server;
    QString m_name;
    MemoryServer::Rows m_rows;
    qsizetype m_row = -1;
};

class MemoryConnection : public DbConnection
{
public:
    explicit MemoryConnection(ServerPtr server) : m_server(std::move(server)) {}

    bool Connect(const QString& connectionString) override
    {
        ++m_server->connectAttempts;
        m_server->connectStrings.append(connectionString);
        // The refusal and error are reset on every attempt, so they describe only the latest one.
        m_refusal = 0;
        m_lastError.clear();
        // The namespace is refused only when the server is reachable. The shared connected flag
        // stays as it was.
        if (!m_server->unknownNamespace.isEmpty() && m_server->reachable &&
            connectionString.endsWith(QLatin1Char(':') + m_server->unknownNamespace)) {
            m_refusal = 3;
            m_lastError =
                QStringLiteral("Namespace \"%1\" existiert nicht").arg(m_server->unknownNamespace);
            m_connected = false;
            return false;
        }
        if (!m_server->reachable)
            m_lastError = QStringLiteral("Server nicht erreichbar");
        // connectAttempts counts every connection's attempts. With failConnects 2, attempts 1 and
        // 2 fail even when reachable, and attempt 3 connects.
        m_connected = m_server->reachable && m_server->connectAttempts > m_server->failConnects;
        m_server->connected = m_connected;
        // While refuseRepeatedSignOn is set, each successful connect drops the shared sign-on.
        m_signOnLost = m_connected && m_server->refuseRepeatedSignOn;
        if (m_signOnLost)
            m_server->signedOn = false;
        return m_connected;
    }
    // Both flags must hold, so a Disconnect through another connection, or a test clearing
    // connected, shows here.
    bool IsConnected() override { return m_connected && m_server->connected; }
    // The loss counts only until a new password check signs on again.
    bool signOnLost() const override { return m_signOnLost && !m_server->signedOn; }
    QString lastError() const override { return m_lastError; }
    int lastRefusal() const override { return m_refusal; }
    void Disconnect() override
    {
        m_connected = false;
        m_server->connected = false;
    }
    DbObjectPtr ClassObject(const QString& className) override
    {
        requireConnected(m_server);
        // A class object is never checked for existence; its methods are checked when called.
        return std::make_shared<MemoryObject>(m_server, className, QString());
    }
    DbObjectPtr OpenById(const QString& className, const QString& id) override
    {
        requireConnected(m_server);
        const QString key = className + QLatin1Char('|') + id;
        if (!m_server->objects.contains(key))
            throw DbError(MemoryErrors::NotFound,
                          QStringLiteral("ERROR #5809: Objekt nicht gefunden: ") + key);
        return std::make_shared<MemoryObject>(m_server, className, key);
    }
    // The query is not looked up here; a missing one fails only at Execute.
    DbResultSetPtr OpenQuery(const QString& className, const QString& queryName) override
    {
        requireConnected(m_server);
        return std::make_shared<MemoryResultSet>(m_server,
                                                 className + QLatin1Char('.') + queryName);
    }

private:
    ServerPtr m_server;
    bool m_connected = false;
    bool m_signOnLost = false;
    int m_refusal = 0;
    QString m_lastError;
};
} // namespace

std::shared_ptr<MemoryServer> MemoryServer::install()
{
    auto server = std::make_shared<MemoryServer>();
    // The factory keeps only a weak pointer, so the registry does not keep the server alive. Once
    // the test drops it, the factory returns null.
    std::weak_ptr<MemoryServer> weak = server;
    DbConnectionRegistry::add(kConnectionProgId, [weak]() -> DbConnectionPtr {
        auto s = weak.lock();
        if (!s)
            return nullptr;
        ++s->objectsCreated;
        return std::make_shared<MemoryConnection>(s);
    });
    return server;
}
