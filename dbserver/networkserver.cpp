#include "networkserver.h"

#include "clientconnection.h"
#include "serverlog.h"

#include <frame.h>
#include <messages.h>

#include <QCborMap>
#include <QTcpSocket>
#include <QThread>

NetworkServer::NetworkServer(const ServerConfig& config, QObject* parent)
    : QTcpServer(parent), m_config(config), m_storage(config.dataDir)
{
}

NetworkServer::~NetworkServer()
{
    stop();
}

bool NetworkServer::start()
{
    if (!listen(m_config.listen, m_config.port))
        return false;
    ServerLog::write(QStringLiteral("Bereit auf %1 Port %2, Daten in %3")
                         .arg(serverAddress().toString())
                         .arg(serverPort())
                         .arg(m_storage.dataDir()));
    return true;
}

void NetworkServer::stop()
{
    if (isListening())
        close();
    const QList<QThread*> threads = m_threads;
    m_threads.clear();
    // Each connection finishes the request in hand, then closes; its thread ends with it.
    Q_EMIT shutdownRequested();
    for (QThread* thread : threads) {
        if (!thread->wait(QDeadlineTimer(10000))) {
            thread->quit();
            thread->wait();
        }
        delete thread;
    }
}

void NetworkServer::incomingConnection(qintptr descriptor)
{
    if (m_threads.size() >= m_config.maxClients) {
        QTcpSocket socket;
        socket.setSocketDescriptor(descriptor);
        QCborMap response;
        response.insert(Wire::Key::Id, 0);
        response.insert(Wire::Key::Ok, false);
        response.insert(Wire::Key::ErrorNumber, Wire::Error::Busy);
        response.insert(Wire::Key::ErrorText, QStringLiteral("Zu viele Verbindungen"));
        socket.write(Frame::encode(response));
        socket.waitForBytesWritten(1000);
        socket.disconnectFromHost();
        ServerLog::write(QStringLiteral("Verbindung abgewiesen: zu viele Verbindungen"));
        return;
    }
    auto* thread = new QThread;
    auto* connection = new ClientConnection(descriptor, m_storage, m_config);
    connection->moveToThread(thread);
    connect(thread, &QThread::started, connection, &ClientConnection::start);
    // Direct: quit() is thread-safe, and stop() blocks the thread the QThread object lives in.
    connect(connection, &ClientConnection::finished, thread, &QThread::quit, Qt::DirectConnection);
    // The worker dies in its own thread; the thread object here, once finished.
    connect(thread, &QThread::finished, connection, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_threads.removeOne(thread))
            thread->deleteLater();
    });
    m_threads.append(thread);
    connect(this, &NetworkServer::shutdownRequested, connection, &ClientConnection::shutdown);
    thread->start();
}
