// Median request round trip over loopback: the connector's class method call
// against a raw "ping" frame on a plain socket as the baseline of the same run.
#include <frame.h>
#include <messages.h>
#include <netconnection.h>
#include <testserver.h>

#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>

namespace
{
constexpr int kRounds = 20000;

struct Figures {
    double median;
    double p90;
};

Figures figures(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return {ns[ns.size() / 2] / 1000.0, ns[ns.size() * 9 / 10] / 1000.0};
}

Figures rawPing(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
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
    QCborMap hello;
    hello.insert(Wire::Key::Op, Wire::Op::Hello);
    hello.insert(Wire::Key::Id, 1);
    hello.insert(Wire::Key::Version, Wire::kProtocolVersion);
    hello.insert(Wire::Key::Namespace, QStringLiteral("QUARNO"));
    exchange(hello);
    std::vector<qint64> times;
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        QCborMap ping;
        ping.insert(Wire::Key::Op, Wire::Op::Ping);
        ping.insert(Wire::Key::Id, i + 2);
        timer.start();
        exchange(ping);
        times.push_back(timer.nsecsElapsed());
    }
    return figures(times);
}

Figures connectorCall(const QString& connectionString)
{
    NetConnection connection;
    if (!connection.Connect(connectionString)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(connection.lastError()));
        std::exit(1);
    }
    DbObjectPtr windows = connection.ClassObject(QStringLiteral("QN.Windows"));
    std::vector<qint64> times;
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        windows->call(QStringLiteral("Xecute"), {QStringLiteral("W 1")});
        times.push_back(timer.nsecsElapsed());
    }
    return figures(times);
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
    const Figures raw = rawPing(server.port());
    const Figures call = connectorCall(server.connectionString());
    std::printf("round trip over loopback, %d requests each\n", kRounds);
    std::printf("  raw ping frame (baseline):      median %7.1f us, p90 %7.1f us\n", raw.median,
                raw.p90);
    std::printf("  connector Xecute \"W 1\":         median %7.1f us, p90 %7.1f us\n", call.median,
                call.p90);
    std::printf("  ratio connector / baseline:     %.2f (aim: median <= 100 us)\n",
                call.median / raw.median);
    return 0;
}
