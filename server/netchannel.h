#pragma once

#include "netconnectionstring.h"

#include <frame.h>

#include <QCborMap>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpSocket>
#include <memory>

// The connector's link to dorvanel-server: one TCP connection, one request at
// a time. Waits with blocking socket calls and never runs the event loop, so
// that no other handler of the client is entered during a call.
class NetChannel
{
public:
    NetChannel(int connectTimeoutMs, int requestTimeoutMs);
    ~NetChannel();

    // Connects and says hello, within the connect timeout. false with the reason in error.
    bool open(const NetAddress& address, QString* error);
    // Whether the connection is still up; notices a server that has closed it.
    bool isOpen();
    void close();

    // Sends the request and waits for its response; gives the response of a
    // successful request. Throws DbError: the server's error, a time-out or a
    // lost connection (the last two close the channel).
    QCborMap request(QCborMap message);

private:
    // TLS, the server verified against caFile (or the system's CAs).
    bool openEncrypted(const NetAddress& address, const QString& caFile,
                       const QDeadlineTimer& deadline, QString* error);
    QCborMap exchange(QCborMap message, int timeoutMs);
    [[noreturn]] void fail(int number, const QString& text);

    int m_connectTimeoutMs;
    int m_requestTimeoutMs;
    std::unique_ptr<QTcpSocket> m_socket;
    Frame::Reader m_reader;
    qint64 m_nextId = 0;
    QString m_server;
};
