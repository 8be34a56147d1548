#include "networkserver.h"

#include "clientconnection.h"
#include "serverlog.h"

#include <errorresponse.h>
#include <messages.h>

#include <QCborMap>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <QVarLengthArray>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
// Free descriptors a new connection needs before it is served: its own and a
// margin for those that connections already served may still open. A thread
// that finds none for its event loop would end the whole process.
constexpr int kDescriptorReserve = 4 * int(kDescriptorsPerClient);

// Whether count descriptors are free: tries to take them as copies of one that is open.
bool descriptorsFree(int open, int count)
{
    QVarLengthArray<int, kDescriptorReserve> taken;
    for (int i = 0; i < count; ++i) {
        const int fd = ::fcntl(open, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            break;
        taken.append(fd);
    }
    const bool enough = taken.size() == count;
    for (const int fd : taken)
        ::close(fd);
    return enough;
}

const QString kNoDescriptors =
    QStringLiteral("Server ausgelastet: keine Dateideskriptoren frei (ulimit -n)");
const QString kTooManyNotSignedOn =
    QStringLiteral("Zu viele Verbindungen ohne Anmeldung von dieser Adresse");

QHostAddress peerAddress(int descriptor)
{
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

// Sends the refusal on a socket that is not served and closes it; never blocks.
void refuse(int descriptor, const QByteArray& frame)
{
    ::send(descriptor, frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    // What the client sent already (its hello) is read, so that closing sends
    // the refusal and an orderly end rather than a reset.
    char unread[4096];
    while (::recv(descriptor, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
}
} // namespace

NetworkServer::NetworkServer(const ServerConfig& config, QObject* parent)
    : QTcpServer(parent), m_config(config), m_resultMemory(config.maxResultMemory),
      m_signOnPlaces(config.signOnPlaces()), m_throttle(config.authDelayMs),
      m_storage(config.dataDir, config.databaseUrl, config.passwordKeyFile)
{
    // Out of descriptors, QTcpServer pauses accepting. The reserve descriptor
    // makes room to take each waiting client and tell it so (15); accepting
    // goes on at once, or, when even that fails, after a pause (no spinning).
    m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        ServerLog::write(QStringLiteral("Annehmen fehlgeschlagen: %1").arg(errorString()));
        const bool drained = refuseWaiting();
        QTimer::singleShot(drained ? 0 : 100, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

bool NetworkServer::refuseWaiting()
{
    if (m_reserve < 0)
        return false;
    ::close(m_reserve);
    m_reserve = -1;
    const QByteArray frame = Wire::fatalErrorFrame(Wire::Error::Busy, kNoDescriptors);
    for (;;) {
        const int descriptor =
            ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            break;
        refuse(descriptor, frame);
        ServerLog::write(QStringLiteral("Verbindung abgewiesen: keine Dateideskriptoren frei"));
    }
    const bool drained = errno == EAGAIN || errno == EWOULDBLOCK;
    m_reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return drained && m_reserve >= 0;
}

NetworkServer::~NetworkServer()
{
    // What still runs uses this object's storage and memory bounds.
    if (!stop()) {
        for (QThread* thread : std::as_const(m_threads))
            thread->wait();
        qDeleteAll(m_threads);
    }
    if (m_reserve >= 0)
        ::close(m_reserve);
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

bool NetworkServer::stop()
{
    if (isListening())
        close();
    // Wakes every connection that waits, and stops each between two requests;
    // password checks that wait for their turn give up at once.
    m_stopping.raise();
    m_throttle.stop();
    // Each connection finishes the request in hand, then closes; its thread ends with it.
    Q_EMIT shutdownRequested();
    const QDeadlineTimer deadline(kStopWaitMs);
    bool ended = true;
    for (QThread* thread : std::as_const(m_threads))
        ended = thread->wait(deadline) && ended;
    if (!ended)
        return false;
    qDeleteAll(m_threads);
    m_threads.clear();
    return true;
}

void NetworkServer::incomingConnection(qintptr descriptor)
{
    if (m_threads.size() >= m_config.maxClients) {
        refuse(int(descriptor),
               Wire::fatalErrorFrame(Wire::Error::Busy, QStringLiteral("Zu viele Verbindungen")));
        ServerLog::write(QStringLiteral("Verbindung abgewiesen: zu viele Verbindungen"));
        return;
    }
    if (!descriptorsFree(int(descriptor), kDescriptorReserve)) {
        refuse(int(descriptor), Wire::fatalErrorFrame(Wire::Error::Busy, kNoDescriptors));
        ServerLog::write(QStringLiteral("Verbindung abgewiesen: keine Dateideskriptoren frei"));
        return;
    }
    // Until it signs on, the connection holds one of its address's places.
    const QHostAddress peer = peerAddress(int(descriptor));
    if (!m_signOnPlaces.take(peer)) {
        refuse(int(descriptor), Wire::fatalErrorFrame(Wire::Error::Busy, kTooManyNotSignedOn));
        ServerLog::write(QStringLiteral("Verbindung von %1 abgewiesen: zu viele Verbindungen ohne "
                                        "Anmeldung von dieser Adresse")
                             .arg(peer.toString()));
        return;
    }
    auto* thread = new QThread;
    auto* connection = new ClientConnection(descriptor, m_storage, m_config, &m_resultMemory,
                                            m_stopping, &m_signOnPlaces, peer, &m_throttle);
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
