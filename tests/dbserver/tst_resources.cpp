#include <frame.h>
#include <messages.h>
#include <requestframe.h>
#include <serverprocess.h>
#include <testserver.h>
#include <wireclient.h>

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/socket.h>

// What one client can make the server hold: unsent answers, and work for a
// connection that is gone.
class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unreadAnswersAreBounded();
    void resetConnectionStopsItsWork();
    void outOfDescriptorsRefusesAndServesOn();
    void localsAreBoundedInBytes_data();
    void localsAreBoundedInBytes();
    void messageSizeBeforeSignOn_data();
    void messageSizeBeforeSignOn();
    void xecuteWorkIsBounded();
    void stopEndsEveryConnectionAtOnce();
    void connectionWithoutSignOnIsClosed();
    void addressHoldsFewConnectionsWithoutSignOn();

private:
    // Connects, says hello and signs on; the requests go out pipelined.
    static bool signOn(QTcpSocket* socket, quint16 port);
    static QCborMap next(QTcpSocket* socket, Frame::Reader* reader, int timeoutMs = 10000);
};

QCborMap TestResources::next(QTcpSocket* socket, Frame::Reader* reader, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCborValue message;
        QString error;
        if (reader->next(&message, &error) == Frame::Reader::Result::Message)
            return message.toMap();
        if (timer.elapsed() > timeoutMs)
            return {};
        if (socket->bytesAvailable() == 0)
            socket->waitForReadyRead(100);
        reader->append(socket->readAll());
    }
}

bool TestResources::signOn(QTcpSocket* socket, quint16 port)
{
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return false;
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    socket->write(demoSignOnFrames());
    return next(socket, &reader).value(Wire::Key::Ok).toBool() &&
           next(socket, &reader).value(Wire::Key::Value).toInteger() == 1;
}

namespace
{
} // namespace

// A client that sends many requests for large answers and reads none makes the
// server hold a few answers, not all of them; once it reads, it gets them all.
void TestResources::unreadAnswersAreBounded()
{
    constexpr int kRequests = 300;
    constexpr int kTextSize = 1000000;
    TestServer server({QStringLiteral("--max-message"), QStringLiteral("2097152")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    QTcpSocket socket;
    QVERIFY(signOn(&socket, server.port()));
    // The client reads nothing meanwhile: its own receive buffer stays small.
    socket.setReadBufferSize(64 * 1024);
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    const auto xecute = [](qint64 id, const QString& command) {
        return requestFrame(id, QStringLiteral("invoke"),
                            {{QStringLiteral("class"), QStringLiteral("QN.Windows")},
                             {QStringLiteral("method"), QStringLiteral("Xecute")},
                             {QStringLiteral("args"), QCborArray{command}}});
    };
    socket.write(xecute(3, QStringLiteral("S A=\"%1\"").arg(QString(kTextSize, QLatin1Char('x')))));
    const qint64 before = ServerProcess::residentKb(server.processId());
    for (int i = 0; i < kRequests; ++i)
        socket.write(xecute(4 + i, QStringLiteral("W A")));
    // Until the server has answered all it is going to while nobody reads: its
    // memory stays the same for half a second.
    QElapsedTimer timer;
    timer.start();
    qint64 resident = ServerProcess::residentKb(server.processId());
    for (int steady = 0; steady < 5 && timer.elapsed() < 20000;) {
        QTest::qWait(100);
        const qint64 now = ServerProcess::residentKb(server.processId());
        steady = qAbs(now - resident) < 1024 ? steady + 1 : 0;
        resident = now;
    }
    QVERIFY(before > 0);
    // 300 answers of 1 MB: a few of them, not all (before: about 300 MB more).
    QVERIFY2(resident - before < 100 * 1024,
             qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(resident)));

    Frame::Reader reader(4 * 1024 * 1024);
    QVERIFY(next(&socket, &reader).value(Wire::Key::Ok).toBool());
    for (int i = 0; i < kRequests; ++i) {
        const QCborMap answer = next(&socket, &reader);
        QCOMPARE(answer.value(Wire::Key::Id).toInteger(), 4 + i);
        QCOMPARE(answer.value(Wire::Key::Value).toString().size(), kTextSize);
    }
}

// A client that resets its connection after sending many requests frees its
// place at once: the server does not work off what it had read.
void TestResources::resetConnectionStopsItsWork()
{
    constexpr int kRequests = 3000;
    TestServer server({QStringLiteral("--max-clients"), QStringLiteral("1")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    {
        QTcpSocket socket;
        QVERIFY(signOn(&socket, server.port()));
        // A list of all documents, each a few milliseconds of work, answers small.
        const QCborValue from(QCborKnownTags(1004), QStringLiteral("2000-01-01"));
        QByteArray requests;
        for (int i = 0; i < kRequests; ++i)
            requests +=
                requestFrame(3 + i, QStringLiteral("invoke"),
                             {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                              {QStringLiteral("method"), QStringLiteral("listelkwtmp")},
                              {QStringLiteral("args"), QCborArray{"1", from, "BV,SR,LS,AU"}}});
        socket.write(requests);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        QCOMPARE(socket.bytesToWrite(), 0);
        // A reset rather than a close: no lingering.
        const linger reset = {1, 0};
        QCOMPARE(::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                              sizeof reset),
                 0);
        socket.abort();
    }
    // The only place is free again well before the requests could have been
    // worked off (that takes several seconds).
    QElapsedTimer timer;
    timer.start();
    bool served = false;
    while (!served && timer.elapsed() < 3000) {
        QTcpSocket other;
        served = signOn(&other, server.port());
    }
    QVERIFY2(served, qPrintable(server.log()));
}

namespace
{
// Hello and sign-on on a new connection: 0 when signed on, the error number of
// a refusal, -1 when no answer came in time.
int helloOutcome(QTcpSocket* socket, quint16 port, int timeoutMs)
{
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(timeoutMs))
        return -1;
    QCborMap hello;
    hello.insert(Wire::Key::Op, QStringLiteral("hello"));
    hello.insert(Wire::Key::Id, 1);
    hello.insert(Wire::Key::Version, 1);
    hello.insert(Wire::Key::Namespace, QStringLiteral("QUARNO"));
    socket->write(Frame::encode(hello));
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QCborValue message;
        QString error;
        if (reader.next(&message, &error) == Frame::Reader::Result::Message) {
            const QCborMap answer = message.toMap();
            return answer.value(Wire::Key::Ok).toBool()
                       ? 0
                       : int(answer.value(Wire::Key::ErrorNumber).toInteger());
        }
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(50) &&
            socket->state() != QAbstractSocket::ConnectedState)
            return -1;
        reader.append(socket->readAll());
    }
    return -1;
}

// User and system CPU time of a process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}
} // namespace

// With few descriptors (ulimit -n 128) the server serves what it can, refuses
// every further client at once with 15, neither dies nor spins, and serves
// again once clients leave.
void TestResources::outOfDescriptorsRefusesAndServesOn()
{
    // Its connections stay without a sign-on: the cap per address must not come first.
    TestServer server({QStringLiteral("--sign-on-max-per-address"), QStringLiteral("100")});
    server.setDescriptorLimit(128);
    QVERIFY2(server.start(), qPrintable(server.log()));
    std::vector<std::unique_ptr<QTcpSocket>> served;
    int refusal = 0;
    while (served.size() < 100) {
        auto socket = std::make_unique<QTcpSocket>();
        const int outcome = helloOutcome(socket.get(), server.port(), 3000);
        if (outcome != 0) {
            refusal = outcome;
            break;
        }
        served.push_back(std::move(socket));
    }
    QVERIFY2(refusal == Wire::Error::Busy, qPrintable(QString::number(refusal) + server.log()));
    QVERIFY(server.log().contains(QStringLiteral("keine Dateideskriptoren frei")));
    QVERIFY(!served.empty());
    // Saturated, it refuses at once and idles.
    const qint64 ticks = cpuTicks(server.processId());
    for (int i = 0; i < 5; ++i) {
        QTcpSocket socket;
        QCOMPARE(helloOutcome(&socket, server.port(), 1000), int(Wire::Error::Busy));
    }
    QTest::qWait(300);
    QVERIFY2(cpuTicks(server.processId()) - ticks < 20,
             qPrintable(QString::number(cpuTicks(server.processId()) - ticks)));
    QVERIFY(server.isRunning());

    while (!served.empty()) {
        served.back()->abort();
        served.pop_back();
        QTest::qWait(20);
    }
    QElapsedTimer timer;
    timer.start();
    int outcome = -1;
    while (outcome != 0 && timer.elapsed() < 3000) {
        QTcpSocket socket;
        outcome = helloOutcome(&socket, server.port(), 1000);
    }
    QCOMPARE(outcome, 0);
    QVERIFY(server.isRunning());
}

namespace
{
// A command line that builds a text of 1,000,000 characters in the local X
// from ten of them.
QString millionCharacters(const QString& ten)
{
    QString line = QStringLiteral("S X=\"%1\"").arg(ten);
    for (int i = 0; i < 5; ++i)
        line += QStringLiteral(",X=X_X_X_X_X_X_X_X_X_X");
    return line;
}

bool isCommandError(const QCborMap& response, const QString& code)
{
    return response.value(Wire::Key::ErrorNumber).toInteger() == Wire::Error::Command &&
           response.value(Wire::Key::ErrorText).toString().startsWith(code);
}

// 14 KB of $PIECE over a text of a million characters, 600 times.
QString pieceOverLongText()
{
    QStringList pieces(600, QStringLiteral("$P(X,\",\",400000,400000)"));
    return millionCharacters(QStringLiteral("a,a,a,a,a,")) + QStringLiteral(" W ") +
           pieces.join(QLatin1Char(','));
}
} // namespace

void TestResources::localsAreBoundedInBytes_data()
{
    QTest::addColumn<bool>("signedOn");
    QTest::newRow("before the sign-on") << false;
    QTest::newRow("signed on") << true;
}

// Locals of 30 subscripts of a million characters each, three times, are
// refused (<STORE>) instead of taking 60 MB each for as long as the connection
// lasts.
void TestResources::localsAreBoundedInBytes()
{
    QFETCH(bool, signedOn);
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    WireClient client;
    QVERIFY(client.connectTo(server.port(), QStringLiteral("QUARNO"), signedOn));
    const qint64 before = ServerProcess::residentKb(server.processId());
    QVERIFY(before > 0);
    for (int i = 1; i <= 3; ++i) {
        const QString line = millionCharacters(QStringLiteral("xxxxxxxxxx")) +
                             QStringLiteral(" S L%1(%2)=1")
                                 .arg(i)
                                 .arg(QStringList(30, QStringLiteral("X")).join(QLatin1Char(',')));
        const QCborMap response = client.invoke("QN.Windows", "Xecute", {line});
        QVERIFY2(isCommandError(response, QStringLiteral("<STORE>")),
                 qPrintable(response.toCborValue().toDiagnosticNotation()));
    }
    const qint64 after = ServerProcess::residentKb(server.processId());
    qInfo("resident memory: %lld KiB before, %lld KiB after", before, after);
#ifndef __SANITIZE_ADDRESS__
    // Before: 176 MB more. (AddressSanitizer keeps freed memory in quarantine,
    // so there the resident size tells nothing; the plain build checks it.)
    QVERIFY2(after - before < 32 * 1024, qPrintable(QStringLiteral("+%1 KiB").arg(after - before)));
#endif
    // What the sign-on needs still fits, and the connection goes on.
    const QCborMap response = client.invoke(
        "QN.Windows", "Xecute", {QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\" W FIRMA")});
    QCOMPARE(response.value(Wire::Key::Value).toString(), QStringLiteral("1"));
}

void TestResources::messageSizeBeforeSignOn_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("signedOn");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("served");
    QTest::newRow("before the sign-on, within 64 KiB") << QStringList() << false << 60000 << true;
    QTest::newRow("before the sign-on, above 64 KiB") << QStringList() << false << 70000 << false;
    QTest::newRow("signed on, above 64 KiB") << QStringList() << true << 1000000 << true;
    QTest::newRow("--sign-on-max-message 200000")
        << QStringList{QStringLiteral("--sign-on-max-message"), QStringLiteral("200000")} << false
        << 150000 << true;
}

// Before the sign-on a frame may be far smaller than after it: a larger one
// ends the connection with 13.
void TestResources::messageSizeBeforeSignOn()
{
    QFETCH(QStringList, options);
    QFETCH(bool, signedOn);
    QFETCH(int, size);
    QFETCH(bool, served);
    TestServer server(options);
    QVERIFY2(server.start(), qPrintable(server.log()));
    WireClient client;
    QVERIFY(client.connectTo(server.port(), QStringLiteral("QUARNO"), signedOn));
    // A command line of about size bytes that writes nothing.
    const QString line = QStringLiteral("S X=\"%1\"").arg(QString(size - 50, QLatin1Char('x')));
    const QCborMap response =
        client.invoke("QN.Windows", "Xecute", {QStringLiteral("S X=1 ;") + line});
    if (served) {
        QVERIFY2(response.value(Wire::Key::Ok).toBool(),
                 qPrintable(response.toCborValue().toDiagnosticNotation()));
        return;
    }
    QCOMPARE(response.value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::TooLarge);
    QVERIFY(client.receive().isEmpty());
    QVERIFY(!client.isConnected());
}

// A command line that would work for many seconds is refused at its work
// budget (11) and the connection goes on.
void TestResources::xecuteWorkIsBounded()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    // Before: still at work after five seconds.
    WireClient client(5000);
    QVERIFY(client.connectTo(server.port()));
    const QString line = pieceOverLongText();
    QVERIFY(line.size() > 14000);
    const QCborMap response = client.invoke("QN.Windows", "Xecute", {line});
    QVERIFY2(isCommandError(response, QStringLiteral("<LIMIT>")),
             qPrintable(response.toCborValue().toDiagnosticNotation()));
    QCOMPARE(client.invoke("QN.Windows", "Xecute", {QStringLiteral("W $P(\"a,b\",\",\",2)")})
                 .value(Wire::Key::Value)
                 .toString(),
             QStringLiteral("b"));
}

// SIGTERM ends the server within two seconds, whatever its connections are
// doing: one has many costly command lines waiting, one reads no answers,
// one has not signed on.
void TestResources::stopEndsEveryConnectionAtOnce()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    QTcpSocket busy;
    QVERIFY(signOn(&busy, server.port()));
    const auto xecute = [](qint64 id, const QString& line) {
        return requestFrame(id, QStringLiteral("invoke"),
                            {{QStringLiteral("class"), QStringLiteral("QN.Windows")},
                             {QStringLiteral("method"), QStringLiteral("Xecute")},
                             {QStringLiteral("args"), QCborArray{line}}});
    };
    QByteArray costly;
    for (int i = 0; i < 100; ++i)
        costly += xecute(3 + i, pieceOverLongText());
    busy.write(costly);

    QTcpSocket deaf;
    QVERIFY(signOn(&deaf, server.port()));
    deaf.setReadBufferSize(64 * 1024);
    deaf.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    QByteArray large = xecute(3, millionCharacters(QStringLiteral("xxxxxxxxxx")));
    for (int i = 0; i < 20; ++i)
        large += xecute(4 + i, QStringLiteral("W X"));
    deaf.write(large);

    WireClient stranger;
    QVERIFY(stranger.connectTo(server.port(), QStringLiteral("QUARNO"), false));
    while (busy.bytesToWrite() > 0 || deaf.bytesToWrite() > 0) {
        busy.waitForBytesWritten(100);
        deaf.waitForBytesWritten(100);
    }
    // The server is at work on all of it.
    QTest::qWait(200);

    QVERIFY(::kill(pid_t(server.processId()), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!server.isRunning(), 2000);
    QVERIFY2(server.stop(), qPrintable(server.log()));
    QVERIFY(server.log().contains(QStringLiteral("Server beendet")));
}

// A connection that says hello but never signs on is closed after the sign-on
// time (logged); one that signed on stays.
void TestResources::connectionWithoutSignOnIsClosed()
{
    TestServer server({QStringLiteral("--sign-on-timeout"), QStringLiteral("0.3")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    WireClient signedOn;
    QVERIFY(signedOn.connectTo(server.port()));
    WireClient stranger;
    QVERIFY(stranger.connectTo(server.port(), QStringLiteral("QUARNO"), false));
    // Before: open until the idle timeout of 30 minutes.
    QVERIFY(stranger.receive().isEmpty());
    QVERIFY(!stranger.isConnected());
    QTRY_VERIFY(server.log().contains(QStringLiteral("nicht angemeldet nach 0.3 s, getrennt")));
    QCborMap ping;
    ping.insert(Wire::Key::Op, Wire::Op::Ping);
    QVERIFY(signedOn.request(ping).value(Wire::Key::Ok).toBool());
}

// At --max-clients 4 one address holds at most two connections that have not
// signed on: a third is refused with 15, and everyone else still finds room.
// A connection that signs on frees its address's place.
void TestResources::addressHoldsFewConnectionsWithoutSignOn()
{
    TestServer server({QStringLiteral("--max-clients"), QStringLiteral("4")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    std::vector<std::unique_ptr<WireClient>> strangers;
    for (int i = 0; i < 2; ++i) {
        strangers.push_back(std::make_unique<WireClient>());
        QVERIFY(strangers.back()->connectTo(server.port(), QStringLiteral("QUARNO"), false));
    }
    // Refused at once, before any request.
    WireClient refused;
    refused.socket().connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(refused.socket().waitForConnected(5000));
    const QCborMap answer = refused.receive();
    QCOMPARE(answer.value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(answer.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::Busy);
    QCOMPARE(answer.value(Wire::Key::ErrorText).toString(),
             QStringLiteral("Zu viele Verbindungen ohne Anmeldung von dieser Adresse"));
    QTRY_VERIFY(server.log().contains(
        QStringLiteral("abgewiesen: zu viele Verbindungen ohne Anmeldung von dieser Adresse")));

    // Another address (all of 127/8 is loopback) still gets in and signs on.
    WireClient other;
    QVERIFY(other.socket().bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    QVERIFY2(other.connectTo(server.port()), qPrintable(server.log()));

    // One of the two signs on: its place is free for the next from its address.
    QVERIFY(strangers.front()->anmelden());
    WireClient next;
    QVERIFY2(next.connectTo(server.port(), QStringLiteral("QUARNO"), false),
             qPrintable(server.log()));
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
