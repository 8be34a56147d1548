#pragma once

#include <frame.h>

#include <QCborMap>
#include <QTcpSocket>

// A bare protocol client for tests that want the server's exact answers:
// one request at a time, each answered by one response within a deadline.
class WireClient
{
public:
    // deadlineMs: how long a request waits for its response.
    explicit WireClient(int deadlineMs = 10000) : m_deadlineMs(deadlineMs) {}

    // Connects to 127.0.0.1:port, says hello for the namespace and, unless
    // anmelden is false, signs on as the demo user.
    bool connectTo(quint16 port, const QString& ns = QStringLiteral("QUARNO"),
                   bool anmelden = true);
    // The password check that signs a connection on; true when it fits.
    bool anmelden(const QString& id = QStringLiteral("1||ABC"),
                  const QString& passwort = QStringLiteral("demo"));
    // Sends the request with the next id; the response, or an empty map when
    // none came within the deadline or the connection ended.
    QCborMap request(QCborMap request);
    // The next message from the server (a fatal error has id 0), empty as above.
    QCborMap receive();
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return m_socket; }

    // Shorthands for the operations the tests use.
    QCborMap invoke(const QString& className, const QString& method, const QCborArray& args);
    QCborMap query(const QString& className, const QString& query, const QCborArray& args);
    QCborMap open(const QString& className, const QString& oid);
    QCborMap save(const QString& className, const QString& oid, const QCborMap& props);

private:
    int m_deadlineMs;
    QTcpSocket m_socket;
    Frame::Reader m_reader{1 << 24};
    qint64 m_nextId = 1;
};
