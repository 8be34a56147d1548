// One request round trip over loopback, median and 99th percentile: the
// connector's class method call ("Xecute" of "W 1") against the real
// dorvanel-server. Baseline of the same run: a plain TCP echo of a message of
// the same size over loopback (blocking sockets, TCP_NODELAY, a thread as the
// echo server). Also printed: a raw "ping" frame on a plain socket, which is
// the server's own share without the connector.
#include "benchutil.h"

#include <frame.h>
#include <messages.h>
#include <netconnection.h>
#include <testserver.h>

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// The number of timed requests in one measurement of echo, rawPing or connectorCall.
constexpr int Rounds = 10000;
// Each measurement runs this many times, and combined takes the median across the runs.
constexpr int Repeats = 3;

// The latencies of one measurement, in microseconds.
struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures figures(const std::vector<double>& us)
{
    return {Bench::median(us), Bench::percentile(us, 0.99)};
}

// Loops because a stream read may return fewer bytes than asked. It returns false on end of stream
// (0) or on error (-1), which ends the echo loops.
bool fullyRead(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Loops the same way over partial writes.
bool fullyWritten(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Disables Nagle's algorithm, so each small message leaves at once instead of waiting for the
// previous one's acknowledgement, which would inflate each round trip.
void noDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Echoes messages of size bytes back until the peer closes.
Figures echo(size_t size)
{
    // The zeroed port lets the kernel choose one. getsockname then writes the chosen port back
    // into address, and connect uses it.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // The thread captures listener, size and address by reference. They stay valid because join
    // happens before the function returns.
    std::thread server([&] {
        const int fd = accept(listener, nullptr, nullptr);
        noDelay(fd);
        std::vector<char> buffer(size);
        // Echoes until a read or write fails. The client's close makes read return 0, which ends
        // the loop.
        while (fullyRead(fd, buffer.data(), size) && fullyWritten(fd, buffer.data(), size)) {
        }
        ::close(fd);
    });
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    noDelay(fd);
    std::vector<char> message(size, 'x');
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < Rounds; ++i) {
        timer.start();
        // A failed round stops the loop, so times may hold fewer than Rounds samples.
        if (!fullyWritten(fd, message.data(), size) || !fullyRead(fd, message.data(), size))
            break;
        times.push_back(timer.nsecsElapsed() / 1e3);
    }
    ::close(fd);
    // Joining after the client's close is required: until then the thread stays blocked in read.
    server.join();
    ::close(listener);
    return figures(times);
}

Figures rawPing(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The reader gathers bytes across reads until a whole frame up to the size limit is there.
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    // Sends one request and blocks until one complete frame comes back; the reply's content is not
    // checked. Each pass first takes whatever is buffered, then waits up to a second for more.
    const auto exchange = [&](const QCborMap& request) {
        socket.write(Frame::encode(request));
        socket.waitForBytesWritten(1000);
        QCborValue message;
        QString error;
        for (;;) {
            reader.append(socket.readAll());
            if (reader.next(&message, &error) == Frame::Reader::Result::Message)
                return;
            socket.waitForReadyRead(1000);
        }
    };
    // The hello is sent first and is not timed, so the session is signed on before the pings.
    QCborMap hello;
    hello.insert(Wire::Key::Op, Wire::Op::Hello);
    hello.insert(Wire::Key::Id, 1);
    hello.insert(Wire::Key::Version, Wire::kProtocolVersion);
    hello.insert(Wire::Key::Namespace, QStringLiteral("QUARNO"));
    exchange(hello);
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < Rounds; ++i) {
        QCborMap ping;
        ping.insert(Wire::Key::Op, Wire::Op::Ping);
        // Ids start at 2 because the hello used 1.
        ping.insert(Wire::Key::Id, i + 2);
        timer.start();
        exchange(ping);
        times.push_back(timer.nsecsElapsed() / 1e3);
    }
    return figures(times);
}

Figures connectorCall(NetConnection& connection)
{
    // The class object is fetched once, outside the loop, so only the call itself is timed.
    DbObjectPtr windows = connection.ClassObject(QStringLiteral("QN.Windows"));
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < Rounds; ++i) {
        timer.start();
        windows->call(QStringLiteral("Xecute"), {QStringLiteral("W 1")});
        times.push_back(timer.nsecsElapsed() / 1e3);
    }
    return figures(times);
}

// The size of the request frame the connector sends for the call above.
size_t requestSize()
{
    // Mirrors the keys of the connector's invoke request, so the echo baseline moves the same
    // number of bytes. The id counts towards the size: CBOR encodes 1000 in three bytes.
    QCborMap request;
    request.insert(Wire::Key::Op, Wire::Op::Invoke);
    request.insert(Wire::Key::ClassName, QStringLiteral("QN.Windows"));
    request.insert(Wire::Key::Method, QStringLiteral("Xecute"));
    request.insert(Wire::Key::Args, QCborArray{QStringLiteral("W 1")});
    request.insert(Wire::Key::Id, 1000);
    return size_t(Frame::encode(request).size());
}

// The median of each figure over the repeats.
Figures combined(const std::vector<Figures>& all)
{
    // Medians and p99s are combined separately, so the result's p99 is the median of the per-run
    // p99s, not a percentile over all requests.
    std::vector<double> medians;
    std::vector<double> p99s;
    for (const Figures& f : all) {
        medians.push_back(f.median);
        p99s.push_back(f.p99);
    }
    return {Bench::median(medians), Bench::median(p99s)};
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start:\n%s\n", qPrintable(server.log()));
        return 1;
    }
    NetConnection connection;
    if (!connection.Connect(server.connectionString())) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(connection.lastError()));
        return 1;
    }
    const size_t size = requestSize();
    std::vector<Figures> echoes;
    std::vector<Figures> pings;
    std::vector<Figures> calls;
    // Interleaved, so that a busy moment of the machine hits all three alike.
    for (int r = 0; r < Repeats; ++r) {
        // Each call to echo builds its own listener and thread, so every repeat starts fresh.
        echoes.push_back(echo(size));
        pings.push_back(rawPing(server.port()));
        calls.push_back(connectorCall(connection));
    }
    // Ratios are printed against the echo. For example, a ping median of 30 us against an echo
    // median of 15 us shows x2.00.
    const Figures e = combined(echoes);
    const Figures p = combined(pings);
    const Figures c = combined(calls);
    std::printf("round trip over loopback, %d x %d requests each (medians of the repeats)\n",
                Repeats, Rounds);
    std::printf("  TCP echo of %zu bytes (baseline):  median %7.1f us, p99 %7.1f us\n", size,
                e.median, e.p99);
    std::printf("  raw ping frame to the server:      median %7.1f us, p99 %7.1f us  (x%.2f, "
                "x%.2f)\n",
                p.median, p.p99, p.median / e.median, p.p99 / e.p99);
    std::printf("  connector Xecute \"W 1\":            median %7.1f us, p99 %7.1f us  (x%.2f, "
                "x%.2f; aim <= x3)\n",
                c.median, c.p99, c.median / e.median, c.p99 / e.p99);
    // The exit code is 0 whatever the ratios; the aim is only printed.
    return 0;
}
