#include "clientconnection.h"

#include "serverlog.h"

#include <messages.h>

#include <QCborMap>

ClientConnection::ClientConnection(qintptr descriptor, const Storage& storage,
                                   const ServerConfig& config)
    : m_descriptor(descriptor), m_storage(storage), m_config(config),
      m_reader(config.maxMessageSize)
{
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::start()
{
    m_socket = new QTcpSocket(this);
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        ServerLog::write(
            QStringLiteral("Verbindung nicht übernommen: %1").arg(m_socket->errorString()));
        finish();
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_peer =
        QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    m_session = std::make_unique<Session>(m_storage, m_config.maxMessageSize);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        closeConnection(m_session->isOpen() ? QStringLiteral("untätig, getrennt")
                                            : QStringLiteral("kein \"hello\", getrennt"));
    });
    m_timer->start(m_config.helloTimeoutMs);

    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::readRequests);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_closing)
            ServerLog::write(QStringLiteral("%1 hat die Verbindung beendet").arg(m_peer));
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
    if (m_closing)
        return;
    m_reader.append(m_socket->readAll());
    for (;;) {
        QCborValue message;
        QString error;
        const Frame::Reader::Result result = m_reader.next(&message, &error);
        if (result == Frame::Reader::Result::NeedMore)
            break;
        if (result == Frame::Reader::Result::Error) {
            sendFatal(m_reader.tooLarge() ? Wire::Error::TooLarge : Wire::Error::Malformed, error);
            return;
        }
        bool close = false;
        const bool wasOpen = m_session->isOpen();
        const QCborMap response = m_session->handle(message, &close);
        m_socket->write(Frame::encode(response));
        if (!wasOpen && m_session->isOpen())
            ServerLog::write(QStringLiteral("%1 angemeldet an Namespace %2")
                                 .arg(m_peer, m_session->namespaceName()));
        if (close) {
            closeConnection(response.value(Wire::Key::ErrorText).toString());
            return;
        }
        if (m_config.idleTimeoutMs > 0)
            m_timer->start(m_config.idleTimeoutMs);
        else
            m_timer->stop();
    }
}

void ClientConnection::sendFatal(int number, const QString& text)
{
    QCborMap response;
    response.insert(Wire::Key::Id, 0);
    response.insert(Wire::Key::Ok, false);
    response.insert(Wire::Key::ErrorNumber, number);
    response.insert(Wire::Key::ErrorText, text);
    m_socket->write(Frame::encode(response));
    closeConnection(text);
}

void ClientConnection::closeConnection(const QString& reason)
{
    if (m_closing || !m_socket)
        return;
    m_closing = true;
    m_timer->stop();
    ServerLog::write(QStringLiteral("%1: %2").arg(m_peer, reason));
    // What is written still goes out before the socket closes.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    // A peer that reads nothing must not keep the connection half-closed.
    QTimer::singleShot(5000, this, [this] {
        m_socket->abort();
        finish();
    });
}

void ClientConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}
