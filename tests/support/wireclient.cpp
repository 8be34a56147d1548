/*
 * Speaks the server's wire protocol directly: connectTo opens the socket, sends hello and may sign
 * on through invoke. Each operation builds a CBOR map and goes through request, which tags it with
 * the next id and waits in receive. receive returns the next whole frame, whatever its id, while
 * m_reader keeps partial frames between calls.
 */
#include "wireclient.h"

#include <messages.h>

#include <QCborArray>
#include <QDeadlineTimer>
#include <QHostAddress>

bool WireClient::connectTo(quint16 port, const QString& ns, bool anmelden)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    if (!m_socket.waitForConnected(m_deadlineMs))
        return false;
    QCborMap hello;
    hello.insert(Wire::Key::Op, Wire::Op::Hello);
    hello.insert(Wire::Key::Version, Wire::kProtocolVersion);
    hello.insert(Wire::Key::Namespace, ns);
    // The hello must be answered with Ok true; a timeout gives an empty map and so false.
    if (!request(hello).value(Wire::Key::Ok).toBool())
        return false;
    return !anmelden || this->anmelden();
}

bool WireClient::anmelden(const QString& id, const QString& passwort)
{
    // Signs on by calling PasswortPruefen; only the value 1 is a match, and an empty answer reads
    // as 0.
    return invoke(QStringLiteral("QN.ParPersEdv"), QStringLiteral("PasswortPruefen"),
                  {id, passwort})
               .value(Wire::Key::Value)
               .toInteger() == 1;
}

QCborMap WireClient::request(QCborMap request)
{
    // Ids start at 1 and grow per client, so none equals the id 0 of a fatal error.
    request.insert(Wire::Key::Id, m_nextId++);
    m_socket.write(Frame::encode(request));
    return receive();
}

QCborMap WireClient::receive()
{
    const QDeadlineTimer deadline(m_deadlineMs);
    QCborValue message;
    QString error;
    for (;;) {
        // Bytes that are already buffered are parsed before any wait, so a message that came with
        // an earlier read is not missed.
        m_reader.append(m_socket.readAll());
        const Frame::Reader::Result result = m_reader.next(&message, &error);
        if (result == Frame::Reader::Result::Message)
            return message.toMap();
        // Frames read before the connection closed are parsed first, so a last message before the
        // close still arrives; a malformed frame, the deadline or a lost connection gives an empty
        // map.
        if (result == Frame::Reader::Result::Error || deadline.hasExpired() ||
            m_socket.state() != QAbstractSocket::ConnectedState)
            return {};
        // At most 100 ms per wait, so the deadline and the socket state are checked again often.
        m_socket.waitForReadyRead(int(qMin<qint64>(100, deadline.remainingTime())));
    }
}

QCborMap WireClient::invoke(const QString& className, const QString& method, const QCborArray& args)
{
    QCborMap map;
    map.insert(Wire::Key::Op, Wire::Op::Invoke);
    map.insert(Wire::Key::ClassName, className);
    map.insert(Wire::Key::Method, method);
    map.insert(Wire::Key::Args, args);
    return request(map);
}

QCborMap WireClient::query(const QString& className, const QString& query, const QCborArray& args)
{
    QCborMap map;
    map.insert(Wire::Key::Op, Wire::Op::Query);
    map.insert(Wire::Key::ClassName, className);
    map.insert(Wire::Key::Query, query);
    map.insert(Wire::Key::Args, args);
    return request(map);
}

QCborMap WireClient::open(const QString& className, const QString& oid)
{
    QCborMap map;
    map.insert(Wire::Key::Op, Wire::Op::Open);
    map.insert(Wire::Key::ClassName, className);
    map.insert(Wire::Key::ObjectId, oid);
    return request(map);
}

QCborMap WireClient::save(const QString& className, const QString& oid, const QCborMap& props)
{
    QCborMap map;
    map.insert(Wire::Key::Op, Wire::Op::Save);
    map.insert(Wire::Key::ClassName, className);
    map.insert(Wire::Key::ObjectId, oid);
    // The properties go as one nested map under Props.
    map.insert(Wire::Key::Props, props);
    return request(map);
}
