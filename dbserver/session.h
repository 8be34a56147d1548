#pragma once

#include "database.h"
#include "messages.h"
#include "resultmemory.h"
#include "serverclasses.h"
#include "storage.h"

#include <QCborMap>
#include <QCborValue>
#include <limits>
#include <memory>

// One client's session: answers its requests in order, holding the namespace
// database connection, the local variables and the open result sets. Knows
// nothing of sockets, so that tests drive it directly.
class Session
{
public:
    static constexpr int kMaxResultSets = Wire::kMaxResultSets;

    // Result sets and lists of this session take at most clientResultMemory
    // bytes, and together with all others what serverMemory allows (none: no bound).
    Session(const Storage& storage, qint64 maxMessageSize, ResultMemory* serverMemory = nullptr,
            qint64 clientResultMemory = std::numeric_limits<qint64>::max());
    ~Session();

    // The response to one request. close is set when the connection has to end
    // after the response was sent (failed hello, request before the hello).
    QCborMap handle(const QCborValue& request, bool* close);

    // Whether a request may be answered as part of a group: a change that is
    // stored on its own ("setlkwnr").
    static bool joinsGroup(const QCborValue& request);
    // The responses to requests that arrived together, all of which join a
    // group. Each runs in its own savepoint of one write transaction, so that
    // a refused one changes nothing of the others, and the group is stored
    // with one commit (one disk sync) before any response is given. When that
    // commit fails, nothing of the group is stored and every request that had
    // succeeded gets the storage error instead. close as for handle(): a fatal
    // response is the last one, the requests after it get none.
    QList<QCborMap> handleGroup(const QList<QCborValue>& requests, bool* close);

    bool isOpen() const { return m_database != nullptr; }
    // Whether a password check has signed the connection on.
    bool isSignedOn() const { return m_state.signedOn; }
    // Bytes the command language's locals may take once signed on.
    void setLocalsMemory(qint64 bytes) { m_state.localsBytes = bytes; }
    const QString& namespaceName() const { return m_namespace; }

    // Where this session's password checks come from (its connection's peer)
    // and the server's throttle that slows guessing; set before the hello.
    void setOrigin(const CheckOrigin& origin) { m_origin = origin; }
    // Whether the user whose password check signed this session on is still
    // there and active; true before the sign-on and when the database cannot tell.
    bool userStillActive();
    // The signed-on user's id, company||code, for the log.
    QString signedOnUser() const;

private:
    struct ResultSet {
        std::shared_ptr<const ServerClasses::Rows> rows;
        qsizetype next = 0;
        quint64 lastUse = 0;
        qint64 bytes = 0;
    };

    // Takes bytes for a result set or list, dropping the least recently used
    // result sets as far as needed; false when it does not fit even so.
    bool hold(qint64 bytes);
    void release(qint64 bytes);
    bool dropLeastRecentSet();
    void eraseSet(QHash<qint64, ResultSet>::iterator it);
    // Brings the bytes held for the lists up to date after a list was made.
    void holdLists();

    QCborMap dispatch(const QString& op, const QCborMap& request, bool* close);
    QCborMap hello(const QCborMap& request, bool* close);
    QCborMap query(const QString& className, const QString& queryName, const QVariantList& args,
                   const QCborMap& request);
    QCborMap fetch(const QCborMap& request);
    // Appends the next batch of a result set to the response; false when it is done.
    bool nextBatch(ResultSet& set, int batchRows, QCborMap* response);

    const Storage& m_storage;
    qint64 m_maxMessageSize;
    CheckOrigin m_origin;
    QString m_namespace;
    std::unique_ptr<Database> m_database;
    SessionState m_state;
    std::unique_ptr<ServerClasses> m_classes;
    QHash<qint64, ResultSet> m_resultSets;
    qint64 m_nextHandle = 1;
    quint64 m_useCounter = 0;
    ResultMemory* m_serverMemory;
    qint64 m_clientResultMemory;
    qint64 m_held = 0;      // result sets and lists
    qint64 m_listsHeld = 0; // of that, the lists
    // The answer being made is a batch whose size, at most, is below the maximum.
    bool m_batchWithinBound = false;
};
