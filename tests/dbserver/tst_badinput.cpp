/*
 * Drives a real server over raw TCP sockets with malformed or hostile input and checks each reply.
 * TestServer is started once for all cases, with a 0.3 s hello timeout and a 65536-byte message
 * limit. Each case opens its own socket through connectRaw, usually signs on through hello, and
 * sends bytes through exchange, which waits for one decoded reply. Most cases end with
 * verifyServerServes, which shows that a fresh connection still gets a ping answered after the bad
 * one.
 */
#include <frame.h>
#include <messages.h>
#include <testserver.h>

#include <QCborMap>
#include <QTcpSocket>
#include <QCborArray>
#include <QTest>
#include <QtEndian>

// Bad input on a raw socket against the real server: each case gets an error
// or a closed connection, and the server goes on serving everyone else.
class TestBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fatalFramesCloseConnection_data();
    void fatalFramesCloseConnection();
    void badRequestsKeepConnection_data();
    void badRequestsKeepConnection();
    void truncatedFrameHurtsNobodyElse();
    void silentClientIsDropped();
    void cleanupTestCase();

private:
    // Returns null when no connection is made within 3 s, so every caller checks the pointer with
    // QVERIFY before using it.
    std::unique_ptr<QTcpSocket> connectRaw();
    QCborMap exchange(QTcpSocket& socket, const QByteArray& bytes);
    // Says hello and signs on as the demo user.
    bool hello(QTcpSocket& socket);
    void verifyServerServes();

    // The 0.3 s hello timeout lets silentClientIsDropped finish quickly. The 65536-byte limit sits
    // below the 70000 bytes that the oversized case announces.
    TestServer m_server{{QStringLiteral("--hello-timeout"), QStringLiteral("0.3"),
                         QStringLiteral("--max-message"), QStringLiteral("65536")}};
};

std::unique_ptr<QTcpSocket> TestBadInput::connectRaw()
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, m_server.port());
    if (!socket->waitForConnected(3000))
        return nullptr;
    return socket;
}

// Writes the bytes, then polls up to 50 times, waiting up to 100 ms each round, and feeds whatever
// arrived into a Frame::Reader until one whole message is decoded. If nothing complete comes
// within about five seconds, it returns an empty map. Lookups on that map give undefined values
// (false, 0), so the caller's check fails.
QCborMap TestBadInput::exchange(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    socket.waitForBytesWritten(3000);
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    QCborValue message;
    QString error;
    for (int i = 0; i < 50; ++i) {
        reader.append(socket.readAll());
        if (reader.next(&message, &error) == Frame::Reader::Result::Message)
            return message.toMap();
        socket.waitForReadyRead(100);
    }
    return {};
}

// Makes two round trips, both with id 1. The hello for namespace QUARNO must come back with ok
// set. Then PasswortPruefen for "1||ABC" with password "demo" must return 1. Anything else, an
// empty reply included, gives false.
bool TestBadInput::hello(QTcpSocket& socket)
{
    QCborMap map;
    map.insert(Wire::Key::Op, Wire::Op::Hello);
    map.insert(Wire::Key::Id, 1);
    map.insert(Wire::Key::Version, Wire::kProtocolVersion);
    map.insert(Wire::Key::Namespace, QStringLiteral("QUARNO"));
    if (!exchange(socket, Frame::encode(map)).value(Wire::Key::Ok).toBool())
        return false;
    QCborMap signOn;
    signOn.insert(Wire::Key::Op, Wire::Op::Invoke);
    signOn.insert(Wire::Key::Id, 1);
    signOn.insert(Wire::Key::ClassName, QStringLiteral("QN.ParPersEdv"));
    signOn.insert(Wire::Key::Method, QStringLiteral("PasswortPruefen"));
    signOn.insert(Wire::Key::Args, QCborArray{QStringLiteral("1||ABC"), QStringLiteral("demo")});
    return exchange(socket, Frame::encode(signOn)).value(Wire::Key::Value).toInteger() == 1;
}

// Uses a new connection, so it shows the server still accepts and serves others. The ping's id 2
// must come back in the reply.
void TestBadInput::verifyServerServes()
{
    auto socket = connectRaw();
    QVERIFY(socket);
    QVERIFY(hello(*socket));
    QCborMap ping;
    ping.insert(Wire::Key::Op, Wire::Op::Ping);
    ping.insert(Wire::Key::Id, 2);
    QCOMPARE(exchange(*socket, Frame::encode(ping)).value(Wire::Key::Id).toInteger(), 2);
}

void TestBadInput::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
}

void TestBadInput::fatalFramesCloseConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("number");
    // The length prefix is a big-endian 32-bit count. 70000 exceeds the server's 65536 limit, so
    // the header alone is enough for the server to refuse, with no body sent.
    QByteArray oversized(4, Qt::Uninitialized);
    qToBigEndian<quint32>(70000, oversized.data());
    // Three bytes are announced and three follow, so the frame is complete but its body is not
    // valid CBOR.
    QByteArray garbage(4, Qt::Uninitialized);
    qToBigEndian<quint32>(3, garbage.data());
    garbage += "\xff\xfe\xfd";
    QTest::newRow("oversized") << oversized << Wire::Error::TooLarge;
    QTest::newRow("not CBOR") << garbage << Wire::Error::Malformed;
}

void TestBadInput::fatalFramesCloseConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    auto socket = connectRaw();
    QVERIFY(socket);
    QVERIFY(hello(*socket));
    const QCborMap response = exchange(*socket, bytes);
    // Fatal errors come back with id 0 instead of the request's id. The default of -1 keeps a
    // reply with no id from passing as 0.
    QCOMPARE(response.value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    // First waits until the socket is closed or has been quiet for 50 ms, which also drains any
    // trailing bytes. Then it demands that the server has closed the connection within 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(socket->state() == QAbstractSocket::UnconnectedState ||
                                 !socket->waitForReadyRead(50),
                             2000);
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 2000);
    verifyServerServes();
}

void TestBadInput::badRequestsKeepConnection_data()
{
    QTest::addColumn<QCborMap>("request");
    QTest::addColumn<int>("number");
    // Every row's map gets id 9 first, then the given fields with keys written as plain text. The
    // test checks that the error reply echoes id 9.
    const auto make = [](std::initializer_list<std::pair<QString, QCborValue>> fields) {
        QCborMap map;
        map.insert(Wire::Key::Id, 9);
        for (const auto& field : fields)
            map.insert(field.first, field.second);
        return map;
    };
    QTest::newRow("unknown op") << make({{"op", "shutdown"}}) << Wire::Error::UnknownOp;
    QTest::newRow("unknown class")
        << make({{"op", "invoke"}, {"class", "%SYS.Process"}, {"method", "Terminate"}})
        << Wire::Error::UnknownClass;
    QTest::newRow("unknown member")
        << make({{"op", "invoke"}, {"class", "QN.Windows"}, {"method", "Run"}})
        << Wire::Error::UnknownMember;
    QTest::newRow("unknown id") << make({{"op", "open"},
                                         {"class", "QN.ParPersEdv"},
                                         {"oid", "1||NIX"}})
                                << Wire::Error::NotFound;
    QTest::newRow("wrong argument count") << make({{"op", "query"},
                                                   {"class", "Auftrag.Lkw"},
                                                   {"query", "ParLkw"},
                                                   {"args", QCborArray{}}})
                                          << Wire::Error::Arguments;
    QTest::newRow("wrong argument type") << make({{"op", "invoke"},
                                                  {"class", "Auftrag.Lkw"},
                                                  {"method", "listelkwtmp"},
                                                  {"args", QCborArray{"1", 5, "LS"}}})
                                         << Wire::Error::Arguments;
    // A class given as the integer 5 is malformed. Unlike the fatal frames, this error keeps the
    // connection open.
    QTest::newRow("class not a text")
        << make({{"op", "class"}, {"class", 5}}) << Wire::Error::Malformed;
}

void TestBadInput::badRequestsKeepConnection()
{
    QFETCH(QCborMap, request);
    QFETCH(int, number);
    auto socket = connectRaw();
    QVERIFY(socket);
    QVERIFY(hello(*socket));
    const QCborMap response = exchange(*socket, Frame::encode(request));
    QCOMPARE(response.value(Wire::Key::Id).toInteger(), 9);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    QVERIFY(!response.value(Wire::Key::ErrorText).toString().isEmpty());
    QCborMap ping;
    ping.insert(Wire::Key::Op, Wire::Op::Ping);
    ping.insert(Wire::Key::Id, 10);
    // A ping answered with ok on the same socket shows that the request error did not end the
    // connection.
    QVERIFY(exchange(*socket, Frame::encode(ping)).value(Wire::Key::Ok).toBool());
}

void TestBadInput::truncatedFrameHurtsNobodyElse()
{
    auto socket = connectRaw();
    QVERIFY(socket);
    QVERIFY(hello(*socket));
    // The prefix announces 100 bytes but only a few follow, so the server is left waiting for the
    // rest of this frame.
    QByteArray partial(4, Qt::Uninitialized);
    qToBigEndian<quint32>(100, partial.data());
    socket->write(partial + "\xa1\x62op");
    socket->waitForBytesWritten(1000);
    // While this frame hangs half-sent, others are served.
    verifyServerServes();
    // Aborting the socket with the half-sent frame must not disturb the server either.
    socket->abort();
    verifyServerServes();
}

void TestBadInput::silentClientIsDropped()
{
    auto socket = connectRaw();
    QVERIFY(socket);
    // The waitForReadyRead call inside the comma expression lets the socket process events, so a
    // close by the server is noticed. This client never says hello, so the 0.3 s timeout should
    // drop it well within 3 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        (socket->waitForReadyRead(20), socket->state() == QAbstractSocket::UnconnectedState), 3000);
    // The server log must record that the connection ended for want of a hello.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.log().contains(QStringLiteral("kein \"hello\"")), 2000);
    verifyServerServes();
}

void TestBadInput::cleanupTestCase()
{
    QVERIFY(m_server.stop());
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
