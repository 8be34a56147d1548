#pragma once

#include "dberror.h"
#include "netconnectionstring.h"

#include <frame.h>

#include <QCborMap>
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTcpSocket>
#include <memory>
#include <optional>

// The connector's link to dorvanel-server: one TCP connection. Requests may be
// sent ahead of their answers, which the server gives strictly in order. Waits
// with blocking socket calls and never runs the event loop, so that no other
// handler of the client is entered during a call.
class NetChannel
{
public:
    NetChannel(int connectTimeoutMs, int requestTimeoutMs);
    ~NetChannel();

    // Connects and says hello, within the connect timeout. false with the reason
    // in error; refusal gets the server's error number when the server refused
    // the hello for good (an unknown namespace or protocol version), else 0.
    bool open(const NetAddress& address, QString* error, int* refusal = nullptr);
    // Whether the connection is still up; notices a server that has closed it.
    bool isOpen();
    void close();

    // Sends the request and waits for its response; gives the response of a
    // successful request. Throws DbError: the server's error, a time-out or a
    // lost connection (the last two close the channel).
    QCborMap request(QCborMap message);

    // Sends the request without waiting for its answer; gives its id.
    // Throws DbError when there is no connection.
    qint64 send(QCborMap message);
    // The same for several requests at once, in one write: the server finds
    // them together. Gives their ids in order.
    QList<qint64> send(const QList<QCborMap>& messages);
    // Waits for the answer to the request with this id and gives it, successful
    // or not (errorOf tells). Answers to other requests that arrive first are
    // kept for their own receive. Throws DbError for a time-out, a lost
    // connection or a server that gave up on it (these close the channel).
    QCborMap receive(qint64 id);
    // The answer to this request is not wanted: it is dropped when it comes.
    void forget(qint64 id);
    // The server's error in an answer; nothing for a successful one.
    static std::optional<DbError> errorOf(const QCborMap& response);

private:
    // TLS, the server verified against caFile (or the system's CAs).
    bool openEncrypted(const NetAddress& address, const QString& caFile,
                       const QDeadlineTimer& deadline, QString* error);
    QCborMap exchange(QCborMap message, int timeoutMs);
    QCborMap receive(qint64 id, int timeoutMs);
    [[noreturn]] void fail(int number, const QString& text);

    int m_connectTimeoutMs;
    int m_requestTimeoutMs;
    std::unique_ptr<QTcpSocket> m_socket;
    Frame::Reader m_reader;
    qint64 m_nextId = 0;
    // Answers that came before the one waited for, and ids whose answers go unread.
    QHash<qint64, QCborMap> m_early;
    QSet<qint64> m_forgotten;
    QString m_server;
};
