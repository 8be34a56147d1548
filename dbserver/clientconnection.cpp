#include "clientconnection.h"

#include "serverlog.h"

#include <errorresponse.h>
#include <messages.h>

#include <QCborMap>
#include <QScopeGuard>
#include <QSslSocket>

ClientConnection::ClientConnection(qintptr descriptor, const Storage& storage,
                                   const ServerConfig& config, ResultMemory* resultMemory,
                                   const Stopping& stopping, SignOnPlaces* places,
                                   const QHostAddress& peerAddress, PasswordThrottle* throttle)
    : m_descriptor(descriptor), m_storage(storage), m_config(config), m_resultMemory(resultMemory),
      m_stopping(stopping), m_places(places), m_peerAddress(peerAddress), m_throttle(throttle),
      m_reader(qMin(config.signOnMaxMessage, config.maxMessageSize))
{
}

ClientConnection::~ClientConnection()
{
    givePlace();
}

void ClientConnection::givePlace()
{
    if (!m_holdsPlace)
        return;
    m_holdsPlace = false;
    m_places->give(m_peerAddress);
}

qint64 ClientConnection::messageLimit() const
{
    return m_signedOn ? m_config.maxMessageSize
                      : qMin(m_config.signOnMaxMessage, m_config.maxMessageSize);
}

void ClientConnection::start()
{
    QSslSocket* tls = nullptr;
    if (m_config.tlsEnabled()) {
        tls = new QSslSocket(this);
        tls->setSslConfiguration(m_config.tls);
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
    }
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        ServerLog::write(
            QStringLiteral("Verbindung nicht übernommen: %1").arg(m_socket->errorString()));
        finish();
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_peer =
        QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    m_session = std::make_unique<Session>(m_storage, m_config.maxMessageSize, m_resultMemory,
                                          m_config.maxClientResultMemory);
    m_session->setLocalsMemory(m_config.maxLocalsMemory);
    m_session->setOrigin(
        CheckOrigin::fromPeer(m_throttle, m_socket->peerAddress(), m_socket->peerPort()));

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        closeConnection(m_session->isOpen() ? QStringLiteral("untätig, getrennt")
                                            : QStringLiteral("kein \"hello\", getrennt"));
    });
    // The hello timeout covers the handshake too.
    m_timer->start(m_config.helloTimeoutMs);
    // So does the time for the sign-on, which counts from the start as well.
    if (m_config.signOnTimeoutMs > 0) {
        m_signOnTimer = new QTimer(this);
        m_signOnTimer->setSingleShot(true);
        connect(m_signOnTimer, &QTimer::timeout, this, [this] {
            closeConnection(QStringLiteral("nicht angemeldet nach %1 s, getrennt")
                                .arg(m_config.signOnTimeoutMs / 1000.0));
        });
        m_signOnTimer->start(m_config.signOnTimeoutMs);
    }
    // An operator may deactivate a user while it is signed on (another process,
    // maybe on another server of the same PostgreSQL database): looked up again
    // now and then rather than told.
    m_userCheck = new QTimer(this);
    connect(m_userCheck, &QTimer::timeout, this, &ClientConnection::recheckUser);
    if (tls) {
        // Both come from inside the handshake, which must not have its socket closed
        // under it (a refused client hello would end the server): the reason is kept
        // now, the connection closed once the handshake has returned.
        const auto refused = [this](const QString& reason) {
            if (m_handshakeError.isEmpty())
                m_handshakeError = reason;
            QMetaObject::invokeMethod(
                this, [this] { closeConnection(m_handshakeError); }, Qt::QueuedConnection);
        };
        connect(tls, &QSslSocket::sslErrors, this, [refused](const QList<QSslError>& errors) {
            refused(QStringLiteral("TLS-Fehler: %1").arg(errors.value(0).errorString()));
        });
        connect(tls, &QAbstractSocket::errorOccurred, this, [refused, tls] {
            if (!tls->isEncrypted())
                refused(QStringLiteral("TLS-Handshake fehlgeschlagen: %1").arg(tls->errorString()));
        });
        tls->startServerEncryption();
    }

    // Qt reads no further ahead than this; the rest waits in the kernel, which
    // tells a client that sends faster than it reads answers to slow down.
    // Not with TLS: Qt's TLS socket stops delivering data that it has already
    // taken in under such a limit, and a connection would hang mid-request.
    // There the bound on unread requests below holds instead.
    if (!tls)
        m_socket->setReadBufferSize(kReadChunk);
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::readRequests);
    // Answers went out: read on if that was what held it up. A TLS socket
    // tells so when the encrypted bytes leave.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ClientConnection::readRequests);
    if (tls)
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &ClientConnection::readRequests);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_closing)
            ServerLog::write(m_handshakeError.isEmpty()
                                 ? QStringLiteral("%1 hat die Verbindung beendet").arg(m_peer)
                                 : QStringLiteral("%1: %2").arg(m_peer, m_handshakeError));
        m_closing = true;
        finish();
    });
    ServerLog::write(QStringLiteral("Verbindung von %1").arg(m_peer));
    readRequests();
}

void ClientConnection::shutdown()
{
    closeConnection(QStringLiteral("Server wird beendet"));
}

void ClientConnection::readRequests()
{
    if (m_closing || m_reading)
        return;
    // bytesWritten comes from inside flush() as well: no second pass within this one.
    m_reading = true;
    const auto done = qScopeGuard([this] { m_reading = false; });
    // Changes that arrived together, answered together once they are stored.
    // False when the answers end the connection (a group before the hello).
    QList<QCborValue> group;
    const auto answerGroup = [&] {
        if (group.isEmpty())
            return true;
        bool close = false;
        const QList<QCborMap> responses = m_session->handleGroup(group, &close);
        group.clear();
        for (const QCborMap& response : responses)
            m_socket->write(Frame::encode(response));
        if (close) {
            m_socket->flush();
            closeConnection(responses.last().value(Wire::Key::ErrorText).toString());
            return false;
        }
        answered();
        return true;
    };
    for (;;) {
        // A client that closed or reset the connection gets no more work done,
        // nor does any once the server stops.
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_stopping.isRaised())
            return;
        // Answers it has not read are bounded; it gets more once it catches up.
        if (unsentBytes() > messageLimit() * kUnsentMessages) {
            if (!answerGroup())
                return;
            // So are the requests it sends meanwhile.
            if (unreadBytes() > messageLimit() * kUnsentMessages)
                sendFatal(
                    Wire::Error::TooLarge,
                    QStringLiteral("Zu viele Anfragen, deren Antworten nicht gelesen werden"));
            return;
        }
        QCborValue message;
        QString error;
        const Frame::Reader::Result result = m_reader.next(&message, &error);
        if (result == Frame::Reader::Result::NeedMore) {
            if (m_socket->bytesAvailable() == 0) {
                answerGroup();
                return;
            }
            m_reader.append(m_socket->read(kReadChunk));
            continue;
        }
        if (result == Frame::Reader::Result::Error) {
            if (!answerGroup())
                return;
            sendFatal(m_reader.tooLarge() ? Wire::Error::TooLarge : Wire::Error::Malformed, error);
            return;
        }
        if (Session::joinsGroup(message)) {
            group.append(message);
            if (group.size() >= kGroupRequests && !answerGroup())
                return;
            continue;
        }
        if (!answerGroup())
            return;
        limitBatch(&message);
        bool close = false;
        const bool wasOpen = m_session->isOpen();
        const QCborMap response = m_session->handle(message, &close);
        m_socket->write(Frame::encode(response));
        if (!wasOpen && m_session->isOpen())
            ServerLog::write(QStringLiteral("%1 verbunden mit Namespace %2")
                                 .arg(m_peer, m_session->namespaceName()));
        checkSignOn();
        if (close) {
            m_socket->flush();
            closeConnection(response.value(Wire::Key::ErrorText).toString());
            return;
        }
        answered();
    }
}

void ClientConnection::checkSignOn()
{
    if (m_signedOn || !m_session->isSignedOn())
        return;
    m_signedOn = true;
    if (m_signOnTimer)
        m_signOnTimer->stop();
    m_reader.setMaxMessageSize(m_config.maxMessageSize);
    givePlace();
    m_userCheck->start(m_config.userRecheckMs);
}

qint64 ClientConnection::unsentBytes() const
{
    // A TLS socket's own count holds only what it has not encrypted yet.
    const auto* tls = qobject_cast<const QSslSocket*>(m_socket);
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

qint64 ClientConnection::unreadBytes() const
{
    const auto* tls = qobject_cast<const QSslSocket*>(m_socket);
    return m_socket->bytesAvailable() + (tls ? tls->encryptedBytesAvailable() : 0);
}

void ClientConnection::answered()
{
    // Out now rather than on the next pass of the event loop: the client waits for it.
    m_socket->flush();
    if (m_config.idleTimeoutMs > 0)
        m_timer->start(m_config.idleTimeoutMs);
    else
        m_timer->stop();
}

void ClientConnection::limitBatch(QCborValue* message) const
{
    if (!message->isMap())
        return;
    QCborMap request = message->toMap();
    const QCborValue op = request.value(Wire::Key::Op);
    if (op != Wire::Op::Query && op != Wire::Op::Fetch)
        return;
    const QCborValue asked = request.value(Wire::Key::Batch);
    // Anything but a number is left to the session to refuse.
    if (asked.isUndefined() && m_config.maxBatchRows < Wire::kDefaultBatchRows) {
        request.insert(Wire::Key::Batch, m_config.maxBatchRows);
        *message = request;
    } else if (asked.isInteger() && asked.toInteger() > m_config.maxBatchRows) {
        request.insert(Wire::Key::Batch, m_config.maxBatchRows);
        *message = request;
    }
}

void ClientConnection::sendFatal(int number, const QString& text)
{
    m_socket->write(Wire::fatalErrorFrame(number, text));
    closeConnection(text);
}

void ClientConnection::recheckUser()
{
    if (m_closing || m_session->userStillActive())
        return;
    sendFatal(Wire::Error::NotSignedOn,
              QStringLiteral("Benutzer %1 ist nicht mehr aktiv: die Verbindung wird beendet")
                  .arg(m_session->signedOnUser()));
}

void ClientConnection::closeConnection(const QString& reason)
{
    if (m_closing || !m_socket)
        return;
    m_closing = true;
    m_timer->stop();
    if (m_signOnTimer)
        m_signOnTimer->stop();
    m_userCheck->stop();
    ServerLog::write(QStringLiteral("%1: %2").arg(m_peer, reason));
    // What is written still goes out before the socket closes.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    // A peer that reads nothing must not keep the connection half-closed, nor
    // hold up the end of the server.
    QTimer::singleShot(m_stopping.isRaised() ? kStopGraceMs : kCloseGraceMs, this, [this] {
        m_socket->abort();
        finish();
    });
}

void ClientConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    givePlace();
    Q_EMIT finished();
}
