#pragma once

#include <frame.h>

#include <QCborMap>
#include <QTcpSocket>

// A bare protocol client for tests that want the server's exact answers:
// one request at a time, each answered by one response.
class WireClient
{
public:
    // Connects to 127.0.0.1:port, says hello for the namespace and, unless
    // anmelden is false, signs on as the demo user.
    bool connectTo(quint16 port, const QString& ns = QStringLiteral("QUARNO"),
                   bool anmelden = true);
    // The password check that signs a connection on; true when it fits.
    bool anmelden(const QString& id = QStringLiteral("1||ABC"),
                  const QString& passwort = QStringLiteral("demo"));
    // Sends the request with the next id; the response, or an empty map when none came.
    QCborMap request(QCborMap request);

    // Shorthands for the operations the tests use.
    QCborMap invoke(const QString& className, const QString& method, const QCborArray& args);
    QCborMap query(const QString& className, const QString& query, const QCborArray& args);
    QCborMap open(const QString& className, const QString& oid);
    QCborMap save(const QString& className, const QString& oid, const QCborMap& props);

private:
    QTcpSocket m_socket;
    Frame::Reader m_reader{1 << 24};
    qint64 m_nextId = 1;
};
