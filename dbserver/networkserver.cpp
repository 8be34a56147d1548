#include "networkserver.h"

#include "clientconnection.h"
#include "serverlog.h"

#include <frame.h>
#include <messages.h>

#include <QCborMap>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

namespace
{
// Each connection needs a socket, its thread's wake-up descriptor and the
// database files: the usual soft limit of 1024 would cap far below --max-clients.
rlim_t raiseDescriptorLimit()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

// Descriptors one served connection may take (socket, event loop, database files).
constexpr rlim_t kDescriptorsPerClient = 8;
} // namespace

NetworkServer::NetworkServer(const ServerConfig& config, QObject* parent)
    : QTcpServer(parent), m_config(config),
      m_storage(config.dataDir, config.databaseUrl, config.passwordKeyFile)
{
    // Out of descriptors, QTcpServer pauses accepting; start again once some are free.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        ServerLog::write(QStringLiteral("Annehmen fehlgeschlagen: %1").arg(errorString()));
        QTimer::singleShot(100, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

NetworkServer::~NetworkServer()
{
    stop();
}

bool NetworkServer::start()
{
    const rlim_t descriptors = raiseDescriptorLimit();
    if (descriptors != 0 && descriptors != RLIM_INFINITY &&
        descriptors < rlim_t(m_config.maxClients) * kDescriptorsPerClient)
        ServerLog::write(QStringLiteral("Warnung: nur %1 Dateideskriptoren (ulimit -n) für "
                                        "--max-clients %2; nötig sind etwa %3")
                             .arg(descriptors)
                             .arg(m_config.maxClients)
                             .arg(rlim_t(m_config.maxClients) * kDescriptorsPerClient));
    if (!listen(m_config.listen, m_config.port))
        return false;
    ServerLog::write(QStringLiteral("Bereit auf %1 Port %2, Daten in %3%4")
                         .arg(serverAddress().toString())
                         .arg(serverPort())
                         .arg(m_storage.location(),
                              m_config.tlsEnabled() ? QStringLiteral(", TLS") : QString()));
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
        // The connection threads' malloc arenas keep what they freed; with the last
        // client gone, give it back to the system.
        if (m_threads.isEmpty())
            QTimer::singleShot(0, this, [this] {
                if (m_threads.isEmpty())
                    ::malloc_trim(0);
            });
    });
    m_threads.append(thread);
    connect(this, &NetworkServer::shutdownRequested, connection, &ClientConnection::shutdown);
    thread->start();
}
