#pragma once

#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

// A TCP proxy on 127.0.0.1 that makes a loopback connection look like a
// wide-area link: every byte reaches the other side one way's delay after it
// was sent, and each direction carries at most the given bandwidth (shared by
// all connections, as one line is). A new connection costs one round trip
// before its first byte travels, as TCP's handshake does. Runs in a thread of
// its own, so that a benchmark may block its main thread on the link.
//
// Bounded: at most MaxConnections at once (more are closed at once), and each
// direction of a connection stops reading once MaxQueued bytes wait in it.
class WanProxy : public QThread
{
public:
    static constexpr int MaxConnections = 64;
    static constexpr qint64 MaxQueued = 4 << 20;

    struct Link {
        int oneWayMs;
        double megabitsPerSecond;
    };
    // "--wan MS,MBIT" among a benchmark's arguments, e.g. "--wan 10,100";
    // none when it is missing or malformed.
    static std::optional<Link> linkFromArguments(const QStringList& arguments);

    // Forwards to 127.0.0.1:targetPort.
    WanProxy(quint16 targetPort, Link link);
    ~WanProxy() override;

    // Listens on a free port of 127.0.0.1; false when that failed.
    bool listen();
    quint16 port() const { return m_port; }
    int oneWayMs() const { return m_link.oneWayMs; }
    double megabitsPerSecond() const { return m_link.megabitsPerSecond; }

    // "cn_iptcp:127.0.0.1[port]:ns" through the proxy.
    QString connectionString(const QString& ns = QStringLiteral("QUARNO")) const;

    // What passed since the last reset: bytes each way, connections opened and
    // round trips (each connection's handshake, and each time the client spoke
    // again after the server had answered).
    struct Traffic {
        qint64 toServer = 0;
        qint64 toClient = 0;
        int connections = 0;
        int roundTrips = 0;
    };
    Traffic traffic() const;
    void resetTraffic();

    // The least time the traffic could take on this link: its round trips
    // times the round-trip time, plus its larger direction over the bandwidth.
    double floorMs(const Traffic& traffic, int roundTrips) const;

    // Updated by the proxy's thread, read by any.
    struct Counters {
        std::atomic<qint64> toServer{0};
        std::atomic<qint64> toClient{0};
        std::atomic<int> connections{0};
        std::atomic<int> roundTrips{0};
    };

protected:
    void run() override;

private:
    quint16 m_targetPort;
    Link m_link;
    quint16 m_port = 0;
    QSemaphore m_ready;
    Counters m_counters;
};
