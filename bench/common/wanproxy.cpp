#include "wanproxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Bytes read from a socket at once: at 100 Mbit/s about 5 ms on the line.
// Smaller chunks cost the proxy more passes of its event loop than the link's
// figures can bear on a loaded machine.
constexpr qint64 ChunkBytes = 64 * 1024;

// One direction of the line, shared by all connections: its bandwidth, its
// delay, and when it has sent everything handed to it so far.
struct Line {
    nanoseconds perByte;
    nanoseconds delay;
    Clock::time_point freeAt{};
};

// Bytes from one socket to the other, each chunk held until it is due.
class Pipe : public QObject
{
public:
    Pipe(QTcpSocket* from, QTcpSocket* to, Line& line, Clock::time_point openAt,
         std::atomic<qint64>& bytes, std::function<void()> onData, QObject* parent)
        : QObject(parent), m_from(from), m_to(to), m_line(line), m_openAt(openAt), m_bytes(bytes),
          m_onData(std::move(onData))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Pipe::deliver);
        connect(from, &QTcpSocket::readyRead, this, &Pipe::pull);
        connect(to, &QTcpSocket::bytesWritten, this, &Pipe::pull);
        connect(from, &QTcpSocket::disconnected, this, [this] {
            m_closed = true;
            pull();
        });
    }

    bool finished() const { return m_closed && m_chunks.empty() && m_from->bytesAvailable() == 0; }

private:
    struct Chunk {
        Clock::time_point due;
        QByteArray data;
    };

    qint64 queued() const { return m_queued + m_to->bytesToWrite(); }

    void pull()
    {
        while (queued() < WanProxy::MaxQueued && m_from->bytesAvailable() > 0) {
            const QByteArray data =
                m_from->read(std::min(ChunkBytes, WanProxy::MaxQueued - queued()));
            if (data.isEmpty())
                break;
            const Clock::time_point start = std::max({Clock::now(), m_line.freeAt, m_openAt});
            m_line.freeAt = start + m_line.perByte * data.size();
            m_chunks.push_back({m_line.freeAt + m_line.delay, data});
            m_queued += data.size();
            m_bytes += data.size();
            m_onData();
        }
        deliver();
    }

    // Writes what is due; what is due within a millisecond is waited for here,
    // as the timer counts whole milliseconds.
    void deliver()
    {
        while (!m_chunks.empty()) {
            const nanoseconds left = m_chunks.front().due - Clock::now();
            if (left >= std::chrono::milliseconds(1)) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left);
                if (!m_timer.isActive())
                    m_timer.start(int(ms.count()));
                return;
            }
            if (left > nanoseconds(0))
                QThread::usleep(
                    std::chrono::duration_cast<std::chrono::microseconds>(left).count());
            m_queued -= m_chunks.front().data.size();
            if (m_to->state() == QAbstractSocket::ConnectedState)
                m_to->write(m_chunks.front().data);
            m_chunks.pop_front();
        }
        if (finished() && m_to->state() == QAbstractSocket::ConnectedState)
            m_to->disconnectFromHost();
    }

    QTcpSocket* m_from;
    QTcpSocket* m_to;
    Line& m_line;
    Clock::time_point m_openAt;
    std::atomic<qint64>& m_bytes;
    std::function<void()> m_onData;
    std::deque<Chunk> m_chunks;
    qint64 m_queued = 0;
    bool m_closed = false;
    QTimer m_timer;
};

// A client's connection and the proxy's own to the target.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* client, quint16 targetPort, Line& up, Line& down,
               WanProxy::Counters& counters, std::function<void()> onEnd, QObject* parent)
        : QObject(parent), m_client(client), m_onEnd(std::move(onEnd))
    {
        client->setParent(this);
        m_server = new QTcpSocket(this);
        // Leave what is not yet due in the kernel, so that TCP's flow control
        // holds back a sender that outruns the line.
        client->setReadBufferSize(4 * ChunkBytes);
        m_server->setReadBufferSize(4 * ChunkBytes);
        m_server->connectToHost(QHostAddress::LocalHost, targetPort);
        if (!m_server->waitForConnected(5000)) {
            client->abort();
            QTimer::singleShot(0, this, [this] { end(); });
            return;
        }
        // The ends decide about Nagle's algorithm; the proxy adds no waits of its own.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++counters.connections;
        ++counters.roundTrips;
        // The handshake: the client's first byte leaves one round trip after its connect.
        const Clock::time_point open = Clock::now() + 2 * up.delay;
        m_toServer = new Pipe(
            client, m_server, up, open, counters.toServer,
            [this, &counters] {
                if (!m_clientSpoke)
                    ++counters.roundTrips;
                m_clientSpoke = true;
            },
            this);
        m_toClient = new Pipe(
            m_server, client, down, open, counters.toClient, [this] { m_clientSpoke = false; },
            this);
        for (QTcpSocket* socket : {client, m_server}) {
            connect(socket, &QTcpSocket::disconnected, this, &Connection::check);
            connect(socket, &QTcpSocket::errorOccurred, this, &Connection::check);
        }
    }

    ~Connection() override
    {
        // The sockets go after this object's body: no signal of theirs may
        // reach the pipes while they do.
        m_client->disconnect();
        if (m_server)
            m_server->disconnect();
    }

private:
    void check()
    {
        if (m_client->state() == QAbstractSocket::UnconnectedState &&
            m_server->state() == QAbstractSocket::UnconnectedState)
            end();
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_onEnd();
        deleteLater();
    }

    QTcpSocket* m_client;
    QTcpSocket* m_server = nullptr;
    Pipe* m_toServer = nullptr;
    Pipe* m_toClient = nullptr;
    std::function<void()> m_onEnd;
    bool m_clientSpoke = false;
    bool m_ended = false;
};
} // namespace

std::optional<WanProxy::Link> WanProxy::linkFromArguments(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--wan"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QStringList values = arguments.at(at + 1).split(QLatin1Char(','));
    bool delayOk = false;
    bool bandwidthOk = false;
    const Link link{values.value(0).toInt(&delayOk), values.value(1).toDouble(&bandwidthOk)};
    if (values.size() != 2 || !delayOk || !bandwidthOk || link.oneWayMs < 0 ||
        link.megabitsPerSecond <= 0)
        return std::nullopt;
    return link;
}

WanProxy::WanProxy(quint16 targetPort, Link link) : m_targetPort(targetPort), m_link(link) {}

WanProxy::~WanProxy()
{
    quit();
    wait();
}

bool WanProxy::listen()
{
    start();
    m_ready.acquire();
    return m_port != 0;
}

QString WanProxy::connectionString(const QString& ns) const
{
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:%2").arg(m_port).arg(ns);
}

WanProxy::Traffic WanProxy::traffic() const
{
    return {m_counters.toServer, m_counters.toClient, m_counters.connections,
            m_counters.roundTrips};
}

void WanProxy::resetTraffic()
{
    m_counters.toServer = 0;
    m_counters.toClient = 0;
    m_counters.connections = 0;
    m_counters.roundTrips = 0;
}

double WanProxy::floorMs(const Traffic& traffic, int roundTrips) const
{
    const qint64 bytes = std::max(traffic.toServer, traffic.toClient);
    return roundTrips * 2.0 * m_link.oneWayMs +
           double(bytes) * 8.0 / (m_link.megabitsPerSecond * 1e3);
}

void WanProxy::run()
{
    const nanoseconds perByte(qint64(8e3 / m_link.megabitsPerSecond));
    const nanoseconds delay = std::chrono::milliseconds(m_link.oneWayMs);
    Line up{perByte, delay};
    Line down{perByte, delay};
    int open = 0;
    QTcpServer listener;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        while (QTcpSocket* client = listener.nextPendingConnection()) {
            if (open >= MaxConnections) {
                client->abort();
                client->deleteLater();
                continue;
            }
            ++open;
            new Connection(
                client, m_targetPort, up, down, m_counters, [&open] { --open; }, &listener);
        }
    });
    const bool listening = listener.listen(QHostAddress::LocalHost, 0);
    m_port = listening ? listener.serverPort() : 0;
    m_ready.release();
    if (listening)
        exec();
}
