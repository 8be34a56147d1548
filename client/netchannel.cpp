/*
 * Carries CBOR request and answer maps as frames over one TCP or TLS socket. open connects,
 * encrypted unless NetChannelTls says otherwise, and exchanges a hello within one deadline. send
 * stamps each message with a rising id and writes a batch at once. receive reads frames until the
 * wanted id appears, parking earlier answers in m_early and dropping the ids in m_forgotten.
 * Transport failures go through fail, which closes the socket and clears the reader and both
 * tables before throwing; a server's refusal of one request leaves the channel open.
 */
#include "netchannel.h"

#include "dberror.h"
#include "netchanneltls.h"

#include <messages.h>

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>

NetChannel::NetChannel(int connectTimeoutMs, int requestTimeoutMs)
    : m_connectTimeoutMs(connectTimeoutMs), m_requestTimeoutMs(requestTimeoutMs),
      m_reader(Wire::kDefaultMaxMessageSize)
{
}

NetChannel::~NetChannel()
{
    close();
}

bool NetChannel::open(const NetAddress& address, QString* error, int* refusal)
{
    // Reset first, so every return without a permanent refusal reports 0.
    if (refusal)
        *refusal = 0;
    // Reopening drops any earlier socket and parked answers. m_nextId is not reset, so ids keep
    // rising across reconnects.
    close();
    m_server = QStringLiteral("%1 Port %2").arg(address.host).arg(address.port);
    // The hello gets whatever is left of this deadline. With 5000 ms and 3000 ms spent connecting,
    // about 2000 ms remain; qMax keeps the wait at no less than 1 ms.
    QDeadlineTimer deadline(m_connectTimeoutMs);
    const NetChannelTls tls = NetChannelTls::fromMachine();
    if (tls.useTlsFor(address.host)) {
        if (!openEncrypted(address, tls.caFile, deadline, error))
            return false;
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->setProxy(QNetworkProxy::NoProxy);
        m_socket->connectToHost(address.host, address.port);
        // The plain branch waits for the whole connect timeout rather than for the deadline.
        if (!m_socket->waitForConnected(m_connectTimeoutMs)) {
            *error = QStringLiteral("Server %1 nicht erreichbar: %2")
                         .arg(m_server, m_socket->errorString());
            close();
            return false;
        }
    }
    // Turns off send coalescing, so small request frames leave at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    QCborMap hello;
    hello.insert(Wire::Key::Op, Wire::Op::Hello);
    hello.insert(Wire::Key::Version, Wire::kProtocolVersion);
    hello.insert(Wire::Key::Namespace, address.ns);
    try {
        // exchange throws the server's error answer as a DbError, so a refused hello lands in the
        // catch below.
        exchange(hello, int(qMax<qint64>(1, deadline.remainingTime())));
    } catch (const DbError& e) {
        *error = e.description();
        // Too many clients or a namespace that cannot be opened now may pass;
        // a namespace or protocol the server does not have does not.
        if (refusal &&
            (e.number() == Wire::Error::UnknownNamespace || e.number() == Wire::Error::Version))
            *refusal = e.number();
        close();
        return false;
    }
    return true;
}

bool NetChannel::openEncrypted(const NetAddress& address, const QString& caFile,
                               const QDeadlineTimer& deadline, QString* error)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // With no CA file the default configuration keeps the system's trusted authorities.
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (authorities.isEmpty()) {
            *error = QStringLiteral("CA-Datei \"%1\" fehlt oder enthält kein PEM-Zertifikat")
                         .arg(caFile);
            return false;
        }
        // Only this CA: a server with a certificate from anywhere else is refused.
        configuration.setCaCertificates(authorities);
    }
    auto socket = std::make_unique<QSslSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setSslConfiguration(configuration);
    socket->connectToHostEncrypted(address.host, address.port);
    // Each wait asks for the time left again, so connecting and the handshake together stay within
    // the one deadline.
    const auto remaining = [&] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    if (!socket->waitForConnected(remaining())) {
        *error =
            QStringLiteral("Server %1 nicht erreichbar: %2").arg(m_server, socket->errorString());
        return false;
    }
    if (!socket->waitForEncrypted(remaining())) {
        const QList<QSslError> errors = socket->sslHandshakeErrors();
        *error = QStringLiteral("TLS-Verbindung zum Server %1 abgelehnt: %2")
                     .arg(m_server,
                          errors.isEmpty() ? socket->errorString() : errors.first().errorString());
        // The socket is discarded at return, and m_socket stays empty because open already closed
        // it.
        socket->abort();
        return false;
    }
    // m_socket is set only after a completed handshake, so a failed attempt leaves the channel
    // closed.
    m_socket = std::move(socket);
    return true;
}

bool NetChannel::isOpen()
{
    if (!m_socket)
        return false;
    // Lets the socket see a close by the server that arrived since the last call.
    if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
        m_socket->waitForReadyRead(0);
    // A dropped connection is closed here, so later calls find no socket and fail with
    // NotConnected.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        close();
        return false;
    }
    return true;
}

void NetChannel::close()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    // A fresh reader, so half a frame from the old connection is never taken as the start of a new
    // one.
    m_reader = Frame::Reader(Wire::kDefaultMaxMessageSize);
    m_early.clear();
    m_forgotten.clear();
}

QCborMap NetChannel::request(QCborMap message)
{
    return exchange(std::move(message), m_requestTimeoutMs);
}

QCborMap NetChannel::exchange(QCborMap message, int timeoutMs)
{
    // Server refusals are thrown without closing the channel; only time-outs, losses and
    // unreadable answers close it, through fail.
    const QCborMap response = receive(send(std::move(message)), timeoutMs);
    if (const std::optional<DbError> error = errorOf(response))
        throw *error;
    return response;
}

qint64 NetChannel::send(QCborMap message)
{
    // The single send takes the batch path and returns its only id.
    return send(QList<QCborMap>{std::move(message)}).constFirst();
}

QList<qint64> NetChannel::send(const QList<QCborMap>& messages)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        fail(DbErrors::NotConnected, QStringLiteral("Keine Verbindung zum Server"));
    QList<qint64> ids;
    ids.reserve(messages.size());
    QByteArray frames;
    // message is a copy, so adding the id leaves the caller's list untouched. With m_nextId at 4,
    // three messages get ids 5, 6 and 7.
    for (QCborMap message : messages) {
        ids.append(++m_nextId);
        message.insert(Wire::Key::Id, m_nextId);
        frames += Frame::encode(message);
    }
    m_socket->write(frames);
    // As much as the system takes now; the rest goes out while answers are awaited.
    m_socket->flush();
    return ids;
}

QCborMap NetChannel::receive(qint64 id)
{
    return receive(id, m_requestTimeoutMs);
}

void NetChannel::forget(qint64 id)
{
    // An answer already parked is dropped now; otherwise the id is remembered so receive discards
    // the answer when it arrives. Without a socket nothing is pending, because close cleared both
    // tables.
    if (m_socket && !m_early.remove(id))
        m_forgotten.insert(id);
}

std::optional<DbError> NetChannel::errorOf(const QCborMap& response)
{
    // A missing or false Ok counts as failure, and a missing number becomes Protocol.
    if (response.value(Wire::Key::Ok).toBool(false))
        return std::nullopt;
    return DbError(int(response.value(Wire::Key::ErrorNumber).toInteger(DbErrors::Protocol)),
                   response.value(Wire::Key::ErrorText).toString());
}

QCborMap NetChannel::receive(qint64 id, int timeoutMs)
{
    // The answer may already have been parked while an earlier receive waited for a later id.
    if (const auto early = m_early.constFind(id); early != m_early.cend()) {
        const QCborMap response = *early;
        m_early.erase(early);
        return response;
    }
    if (!m_socket)
        fail(DbErrors::NotConnected, QStringLiteral("Keine Verbindung zum Server"));
    QDeadlineTimer deadline(timeoutMs);
    const auto lost = [&] {
        fail(DbErrors::NotConnected,
             QStringLiteral("Verbindung zum Server %1 unterbrochen").arg(m_server));
    };
    const auto timedOut = [&] {
        fail(DbErrors::Timeout,
             QStringLiteral("Zeitüberschreitung: Server %1 antwortet nicht innerhalb von %2 ms")
                 .arg(m_server)
                 .arg(timeoutMs));
    };
    for (;;) {
        // Whatever arrived is appended; next yields one complete frame at a time and reports when
        // a frame is still incomplete.
        m_reader.append(m_socket->readAll());
        QCborValue value;
        QString error;
        const Frame::Reader::Result result = m_reader.next(&value, &error);
        if (result == Frame::Reader::Result::Error)
            fail(DbErrors::Protocol, QStringLiteral("Antwort des Servers unlesbar: %1").arg(error));
        if (result == Frame::Reader::Result::Message) {
            const QCborMap response = value.toMap();
            // A frame without an id reads as -1 and fails the check below as Protocol.
            const qint64 responseId = response.value(Wire::Key::Id).toInteger(-1);
            // Id 0: the server gave up on the connection.
            if (responseId == 0)
                fail(int(response.value(Wire::Key::ErrorNumber).toInteger(DbErrors::Protocol)),
                     response.value(Wire::Key::ErrorText).toString());
            // Answers come strictly in order, so while waiting for 7, an answer with id 8 means 7
            // was skipped and the stream cannot be trusted.
            if (!value.isMap() || responseId <= 0 || responseId > id)
                fail(DbErrors::Protocol,
                     QStringLiteral("Antwort des Servers passt nicht zur Anfrage"));
            if (responseId == id)
                return response;
            // Older answers are dropped if forgotten, else parked. Waiting for 7 with 5 forgotten
            // and 6 unread drops 5 and parks 6.
            if (!m_forgotten.remove(responseId))
                m_early.insert(responseId, response);
            continue;
        }
        // A loss is declared only once the buffer is empty, so answers sent just before the server
        // closed are still read.
        if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
            lost();
        if (deadline.hasExpired())
            timedOut();
        // Also writes what is still unsent of the requests.
        if (!m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_socket->state() != QAbstractSocket::ConnectedState &&
                m_socket->bytesAvailable() == 0)
                lost();
            if (deadline.hasExpired())
                timedOut();
        }
    }
}

void NetChannel::fail(int number, const QString& text)
{
    // The channel closes before the throw, so every such error leaves it closed and isOpen false.
    close();
    throw DbError(number, text);
}
