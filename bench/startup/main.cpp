// Start to the main window shown: the real program, signed on from the command
// line against a local dorvanel-server with the demo data, against a minimal
// Qt program that shows an empty window (the baseline). Each is started
// several times, alternating; the time runs from just before the start of the
// process to the first expose of its window (offscreen unless QT_QPA_PLATFORM
// says otherwise). "--wan MS,MBIT" adds the program signing on through a proxy
// with that one-way delay and bandwidth.
#include "benchutil.h"
#include "exposeprobe.h"
#include "wanproxy.h"

#include <testserver.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

namespace
{
constexpr int Runs = 11;

// Milliseconds to the first expose; a negative value when it did not come.
double startOnce(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment, QString* output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 start = ExposeProbe::now();
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("exposed "));
    if (at < 0) {
        *output = out + QString::fromLocal8Bit(process.readAllStandardError());
        return -1;
    }
    return (out.mid(at + 8).trimmed().section(QLatin1Char('\n'), 0, 0).toLongLong() - start) / 1e6;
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
    // A fresh profile, trace folder and settings for the programs.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("Temp"), home.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QString dir = QCoreApplication::applicationDirPath();
    const QString dorvanel = dir + QStringLiteral("/startup_dorvanel");
    const QString minimal = dir + QStringLiteral("/startup_minimal");
    const QString text = dir + QStringLiteral("/startup_text");
    const QStringList signOn{QStringLiteral("1"),         QStringLiteral("0"),
                             QStringLiteral("ABC"),       QStringLiteral("demo"),
                             QStringLiteral("127.0.0.1"), QString::number(server.port()),
                             QStringLiteral("QUARNO")};

    // With "--wan MS,MBIT" the program signs on once more each round, through
    // a proxy with that one-way delay and bandwidth.
    const std::optional<WanProxy::Link> link = WanProxy::linkFromArguments(app.arguments());
    std::unique_ptr<WanProxy> proxy;
    QStringList signOnWan;
    if (link) {
        proxy = std::make_unique<WanProxy>(server.port(), *link);
        if (!proxy->listen())
            return 1;
        signOnWan = signOn;
        signOnWan[5] = QString::number(proxy->port());
    }

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> withText;
    std::vector<double> wan;
    WanProxy::Traffic traffic;
    QString output;
    // The first round only warms the caches.
    for (int run = 0; run <= Runs; ++run) {
        const double m = startOnce(minimal, {}, environment, &output);
        const double d = startOnce(dorvanel, signOn, environment, &output);
        const double t = startOnce(text, {}, environment, &output);
        double w = 0;
        if (proxy) {
            proxy->resetTraffic();
            w = startOnce(dorvanel, signOnWan, environment, &output);
            traffic = proxy->traffic();
        }
        if (m < 0 || d < 0 || t < 0 || w < 0) {
            std::fprintf(stderr, "no window shown:\n%s\n", qPrintable(output));
            return 1;
        }
        if (run > 0) {
            theirs.push_back(m);
            ours.push_back(d);
            withText.push_back(t);
            wan.push_back(w);
        }
    }
    const double m = Bench::median(theirs);
    const double d = Bench::median(ours);
    std::printf("start to the window shown, median of %d starts each\n", Runs);
    std::printf("  minimal Qt program, empty window (baseline): %7.1f ms\n", m);
    const double t = Bench::median(withText);
    std::printf("  minimal Qt program, one line of text:        %7.1f ms  (x%.2f)\n", t, t / m);
    std::printf("  dorvanel, signed on by command line:         %7.1f ms  (x%.2f; aim <= x1.5)\n",
                d, d / m);
    if (proxy) {
        // Unavoidable beyond the start on loopback: the connection's handshake
        // and one request that signs on, plus the bytes of the last start.
        const double w = Bench::median(wan);
        const double floor = d + proxy->floorMs(traffic, 2);
        std::printf(
            "  at %d ms one way, %g Mbit/s: %lld bytes to the server, %lld back, %d "
            "connections, %d round trips\n",
            link->oneWayMs, link->megabitsPerSecond, static_cast<long long>(traffic.toServer),
            static_cast<long long>(traffic.toClient), traffic.connections, traffic.roundTrips);
        std::printf("    floor (start on loopback + 2 round trips + bytes): %7.1f ms\n", floor);
        std::printf("    dorvanel, signed on by command line:         %7.1f ms  (x%.2f of the "
                    "floor; aim <= 400 ms at 20 ms round trip)\n",
                    w, w / floor);
    }
    return 0;
}
