// Who gets in: TLS with certificates made here by openssl, a plain listener
// only on loopback unless allowed, and the limits on batches, connections and idle time.
#include "serverprocess.h"
#include <demosignon.h>

#include "netconnection.h"

#include <frame.h>
#include <messages.h>
#include <requestframe.h>

#include <QCborArray>
#include <QCborMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// One temporary folder holds everything these tests make: initTestCase writes the certificates and
// keys into it once, and every server is started against files in it, so each test needs
// initTestCase to have passed.
class TestTls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void connect_data();
    void connect();
    void refusedHandshake_data();
    void refusedHandshake();
    void startRefused_data();
    void startRefused();
    void batchLimit();
    void connectionAndIdleLimits();
    void unreadRequestsAreBounded();

private:
    bool openssl(const QStringList& arguments);
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // The servers of all tests are given file("data") as their data folder, so they share one data
    // folder inside this directory. It is removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

bool TestTls::openssl(const QStringList& arguments)
{
    QProcess process;
    // openssl is given relative names such as ca.key and server.csr, and -CAcreateserial writes
    // its serial file beside them, so the working directory keeps all of them in the temporary
    // folder.
    process.setWorkingDirectory(m_dir.path());
    // With the channels merged, readAll in the warning shows openssl's error text as well as its
    // normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", arguments);
    // waitForFinished is false if openssl cannot be started or takes longer than 30 s. A non-zero
    // exit code means openssl failed, so the caller's QVERIFY stops the test with this warning in
    // the output.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(' ')), process.readAll().constData());
        return false;
    }
    return true;
}

void TestTls::initTestCase()
{
    // Shared options for each key: a new P-256 EC key, written without a passphrase (-nodes) so
    // that the server can load it unattended.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The right CA, a server certificate for 127.0.0.1 from it, and a CA that has nothing to do
    // with the server.
    QVERIFY(openssl(QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                "/CN=dorvanel Test-CA"}));
    QVERIFY(openssl(
        QStringList{"req"} + ec +
        QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
    QFile extensions(file("server.ext"));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    extensions.close();
    QVERIFY(
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}));
    // A second self-signed CA, independent of ca.pem. A client given it as its CA file cannot
    // verify server.pem.
    QVERIFY(openssl(QStringList{"req", "-x509"} + ec +
                    QStringList{"-keyout", "other.key", "-out", "other.pem", "-days", "2", "-subj",
                                "/CN=fremde CA"}));
}

void TestTls::cleanup()
{
    // connect and refusedHandshake set these variables for NetConnection. Removing them after each
    // test function or data row keeps a row from inheriting the previous row's TLS mode or CA
    // file.
    qunsetenv("DORVANEL_TLS");
    qunsetenv("DORVANEL_CA_FILE");
}

void TestTls::connect_data()
{
    QTest::addColumn<bool>("serverTls");
    QTest::addColumn<QString>("clientTls");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("refusal"); // empty: the session works

    // Each row gives whether the server gets the certificate, the value for DORVANEL_TLS (empty
    // leaves it unset), a CA file name inside the temporary folder (empty leaves it unset), and a
    // piece of the expected error text.
    QTest::newRow("TLS, server from the configured CA") << true << "always"
                                                        << "ca.pem"
                                                        << "";
    QTest::newRow("TLS, server not from the configured CA")
        << true << "always"
        << "other.pem"
        << "TLS-Verbindung zum Server 127.0.0.1 Port";
    QTest::newRow("TLS, no CA file configured: the system's CAs don't know it")
        << true << "always"
        << ""
        << "TLS-Verbindung zum Server";
    QTest::newRow("TLS, CA file missing") << true << "always"
                                          << "fehlt.pem"
                                          << "CA-Datei";
    QTest::newRow("plain client, TLS server") << true << "off"
                                              << "ca.pem"
                                              << "Server";
    QTest::newRow("TLS client, plain server") << false << "always"
                                              << "ca.pem"
                                              << "Server";
    // Neither side uses TLS, and the server keeps its default listener; startRefused shows that a
    // plain listener off loopback is refused at start.
    QTest::newRow("plain on loopback") << false << ""
                                       << ""
                                       << "";
}

void TestTls::connect()
{
    QFETCH(bool, serverTls);
    QFETCH(QString, clientTls);
    QFETCH(QString, caFile);
    QFETCH(QString, refusal);

    QStringList arguments;
    if (serverTls)
        arguments = {"--tls-cert", file("server.pem"), "--tls-key", file("server.key")};
    ServerProcess server(file("data"), arguments);
    QVERIFY2(server.start(), qPrintable(server.log()));
    // The server's start-up log names TLS only when it was given a certificate and key, which
    // shows the row's arguments took effect.
    QCOMPARE(server.log().contains(", TLS"), serverTls);
    if (!clientTls.isEmpty())
        qputenv("DORVANEL_TLS", clientTls.toUtf8());
    if (!caFile.isEmpty())
        qputenv("DORVANEL_CA_FILE", file(caFile).toUtf8());

    NetConnection connection(3000, 5000);
    const bool connected = connection.Connect(server.connectionString());
    // In refused rows the test ends once the error text contains the row's fragment. A substring
    // is used so the port number in the message doesn't matter.
    if (!refusal.isEmpty()) {
        QVERIFY(!connected);
        QVERIFY2(connection.lastError().contains(refusal), qPrintable(connection.lastError()));
        return;
    }
    QVERIFY2(connected, qPrintable(connection.lastError()));
    QVERIFY(demoAnmelden(connection));
    QCOMPARE(connection.OpenById("QN.ParPersEdv", "1||ABC")->property("PNAME").toString(),
             QStringLiteral("Anna B{cker"));
    // Calls sent at once, more than the sockets' buffers hold, all answered in order.
    QList<QVariantList> calls;
    // Arguments alternate between "02" and "01" with the index, so consecutive calls differ.
    for (int i = 0; i < 2000; ++i)
        calls.append({"1", "LS  123456789", i % 2 ? "02" : "01", QDate::currentDate()});
    qsizetype answered = 0;
    connection.ClassObject("Auftrag.Lkw")
        ->callEach("setlkwnr", calls, [&](qsizetype i, const DbError* error) {
            QCOMPARE(i, answered);
            QVERIFY2(!error, error ? qPrintable(error->description()) : "");
            ++answered;
        });
    QCOMPARE(answered, calls.size());
}

// A client hello as openssl sends it, caught by a listener of our own.
static QByteArray clientHello(const QStringList& options)
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost))
        return {};
    QProcess client;
    client.start("openssl", QStringList{"s_client", "-connect",
                                        QStringLiteral("127.0.0.1:%1").arg(listener.serverPort())} +
                                options);
    // Closing stdin gives s_client end of input, so it doesn't wait on the terminal.
    client.closeWriteChannel();
    QByteArray hello;
    // The listener never answers, so the client hello is the only thing s_client sends. Example: a
    // head whose bytes 3 and 4 are 0x01 0x20 announces 288 bytes, so reading stops once 293 bytes
    // have arrived.
    if (listener.waitForNewConnection(10000)) {
        QTcpSocket* socket = listener.nextPendingConnection();
        // A TLS record: five bytes of head, its length in the last two.
        while (socket->waitForReadyRead(5000)) {
            hello += socket->readAll();
            if (hello.size() >= 5 &&
                hello.size() >= 5 + ((quint8(hello.at(3)) << 8) | quint8(hello.at(4))))
                break;
        }
    }
    // s_client is still waiting for a server hello that never comes, so it is killed rather than
    // waited for.
    client.kill();
    client.waitForFinished(5000);
    return hello;
}

void TestTls::refusedHandshake_data()
{
    QTest::addColumn<QStringList>("options"); // openssl s_client's, empty: send bytes
    QTest::addColumn<QByteArray>("bytes");

    // Security level 0 lets openssl offer the old protocol versions and their ciphers at all. The
    // hello then reaches the server, and it is the server that refuses it.
    const QStringList old = {"-cipher", "DEFAULT@SECLEVEL=0"};
    QTest::newRow("TLS 1.0") << (QStringList{"-tls1"} + old) << QByteArray();
    QTest::newRow("TLS 1.1") << (QStringList{"-tls1_1"} + old) << QByteArray();
    // The server's key is EC: a client that offers only RSA key exchange shares no cipher.
    QTest::newRow("no shared cipher")
        << QStringList{"-tls1_2", "-cipher", "AES128-SHA"} << QByteArray();

    const QByteArray hello = clientHello({"-tls1_2"});
    // An empty array means openssl didn't run or didn't connect, and the version bytes below could
    // not be patched.
    QVERIFY(hello.size() > 9);
    // The client_version sits at offset 9 because the five-byte record head is followed by one
    // byte of handshake type and three of length. Only the version bytes change, so the rest is a
    // valid TLS 1.2 hello.
    QByteArray ssl3 = hello;
    ssl3[1] = 3; // record version 3.0
    ssl3[2] = 0;
    ssl3[9] = 3; // client_version 3.0
    ssl3[10] = 0;
    QTest::newRow("SSL 3.0") << QStringList() << ssl3;
    QTest::newRow("garbage after a client hello")
        << QStringList() << hello + QByteArray(64, '\x17') + QByteArray("Unsinn\r\n", 8);
    // 13 bytes are five of record head plus the eight letters, so the record is exactly as long as
    // its head says. What it carries is no client hello.
    QTest::newRow("garbage instead of a client hello")
        << QStringList() << QByteArray("\x16\x03\x01\x00\x08garbage!", 13);
}

// A handshake the server refuses ends that connection, with the peer and the
// reason in the log, and nothing else: TLS 1.2 and 1.3 go on being served.
void TestTls::refusedHandshake()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, bytes);
    ServerProcess server(file("data"),
                         {"--tls-cert", file("server.pem"), "--tls-key", file("server.key")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!options.isEmpty()) {
            QProcess client;
            client.start("openssl", QStringList{"s_client", "-connect",
                                                QStringLiteral("127.0.0.1:%1").arg(server.port())} +
                                        options);
            client.closeWriteChannel();
            QVERIFY(client.waitForFinished(10000));
            // s_client ends with a non-zero code when the handshake fails.
            QVERIFY(client.exitCode() != 0);
        } else {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(socket.waitForConnected(3000));
            socket.write(bytes);
            QVERIFY(socket.waitForBytesWritten(3000));
            // The server ends the connection.
            QTRY_VERIFY_WITH_TIMEOUT(
                (socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState), 10000);
            socket.abort();
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(server.log().count("TLS-Handshake fehlgeschlagen") >= 3, 10000);
    QVERIFY2(server.isRunning(), qPrintable(server.log()));
    // Each refusal line names the peer as address:port and gives a non-empty reason after the
    // colon.
    QVERIFY2(server.log().contains(
                 QRegularExpression("127\\.0\\.0\\.1:\\d+: TLS-Handshake fehlgeschlagen: \\S")),
             qPrintable(server.log()));

    // These stay set until cleanup removes them after this row.
    qputenv("DORVANEL_TLS", "always");
    qputenv("DORVANEL_CA_FILE", file("ca.pem").toUtf8());
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        QProcess client;
        client.start("openssl",
                     {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(server.port()),
                      version, "-CAfile", file("ca.pem")});
        client.closeWriteChannel();
        QVERIFY(client.waitForFinished(10000));
        const QString out = QString::fromUtf8(client.readAllStandardOutput());
        // This is s_client's report that the server's chain verified against ca.pem, checked once
        // for TLS 1.2 and once for 1.3.
        QVERIFY2(out.contains("Verify return code: 0 (ok)"), qPrintable(out));
    }
    NetConnection connection(3000, 5000);
    QVERIFY2(connection.Connect(server.connectionString()), qPrintable(connection.lastError()));
    QVERIFY(demoAnmelden(connection));
}

void TestTls::startRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("all interfaces, plain")
        << QStringList{"--listen", "0.0.0.0"} << "keine Loopback-Adresse";
    QTest::newRow("certificate without key")
        << QStringList{"--tls-cert", "server.pem"} << "nur zusammen";
    QTest::newRow("key is no key")
        << QStringList{"--tls-cert", "server.pem", "--tls-key", "server.pem"}
        << "keinen unverschlüsselten";
    QTest::newRow("batch limit out of range") << QStringList{"--max-batch", "0"} << "--max-batch";
}

void TestTls::startRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess process;
    // The relative file names in some rows, such as server.pem, resolve against this folder.
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 and a separate data folder "refused" keep these starts apart from the other servers.
    // The row's arguments come last.
    process.start(ServerProcess::program(),
                  QStringList{"--port", "0", "--data", file("refused")} + arguments);
    // The server must end on its own: each row's arguments are invalid, so it must not stay
    // running.
    QVERIFY(process.waitForFinished(10000));
    const QString log = QString::fromUtf8(process.readAll());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(log.contains(message), qPrintable(log));
    // "Bereit auf" is the server's ready message. Its absence shows the server stopped before it
    // began to listen.
    QVERIFY(!log.contains("Bereit auf"));
}

void TestTls::batchLimit()
{
    ServerProcess server(file("data"), {"--max-batch", "7"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(3000));
    // The reader is captured by reference in exchange, so bytes left after one message stay
    // buffered for the next call.
    Frame::Reader reader(Wire::kDefaultMaxMessageSize);
    const auto exchange = [&](QCborMap request) {
        socket.write(Frame::encode(request));
        QCborValue message;
        QString error;
        // Up to 100 rounds of 50 ms, about five seconds. On timeout an empty map comes back, so
        // the following checks fail instead of hanging.
        for (int i = 0; i < 100; ++i) {
            reader.append(socket.readAll());
            if (reader.next(&message, &error) == Frame::Reader::Result::Message)
                return message.toMap();
            socket.waitForReadyRead(50);
        }
        return QCborMap();
    };
    QCborMap hello;
    hello.insert(Wire::Key::Op, Wire::Op::Hello);
    hello.insert(Wire::Key::Id, 1);
    hello.insert(Wire::Key::Version, Wire::kProtocolVersion);
    hello.insert(Wire::Key::Namespace, QStringLiteral("QUARNO"));
    QVERIFY(exchange(hello).value(Wire::Key::Ok).toBool());
    QCborMap signOn;
    signOn.insert(Wire::Key::Op, Wire::Op::Invoke);
    signOn.insert(Wire::Key::Id, 4);
    signOn.insert(Wire::Key::ClassName, QStringLiteral("QN.ParPersEdv"));
    signOn.insert(Wire::Key::Method, QStringLiteral("PasswortPruefen"));
    signOn.insert(Wire::Key::Args, QCborArray{QStringLiteral("1||ABC"), QStringLiteral("demo")});
    // The query below runs after this sign-on.
    QCOMPARE(exchange(signOn).value(Wire::Key::Value).toInteger(), 1);

    // Asked for 100, given 7 (trucks of company 1: 20), then 7 again on fetch.
    QCborMap query;
    query.insert(Wire::Key::Op, Wire::Op::Query);
    query.insert(Wire::Key::Id, 2);
    query.insert(Wire::Key::ClassName, QStringLiteral("Auftrag.Lkw"));
    query.insert(Wire::Key::Query, QStringLiteral("ParLkw"));
    query.insert(Wire::Key::Args, QCborArray{QStringLiteral("1")});
    // The client asks for 100 rows, but the server is started with --max-batch 7. With 20 trucks,
    // 7 rows leave 13, so More is set. After the fetch, 14 rows leave 6, so More is still set.
    query.insert(Wire::Key::Batch, 100);
    const QCborMap first = exchange(query);
    QVERIFY2(first.value(Wire::Key::Ok).toBool(),
             qPrintable(first.value(Wire::Key::ErrorText).toString()));
    QCOMPARE(first.value(Wire::Key::Rows).toArray().size(), 7);
    QVERIFY(first.value(Wire::Key::More).toBool());

    QCborMap fetch;
    fetch.insert(Wire::Key::Op, Wire::Op::Fetch);
    fetch.insert(Wire::Key::Id, 3);
    // The fetch continues the same result through the handle returned by the first answer.
    fetch.insert(Wire::Key::Handle, first.value(Wire::Key::Handle));
    const QCborMap second = exchange(fetch);
    QCOMPARE(second.value(Wire::Key::Rows).toArray().size(), 7);
    QVERIFY(second.value(Wire::Key::More).toBool());
}

void TestTls::connectionAndIdleLimits()
{
    // With --max-clients 1, the connection held open by first fills the only place.
    ServerProcess server(file("data"), {"--max-clients", "1", "--idle-timeout", "0.2"});
    QVERIFY2(server.start(), qPrintable(server.log()));
    NetConnection first(3000, 5000);
    QVERIFY2(first.Connect(server.connectionString()), qPrintable(first.lastError()));
    NetConnection second(3000, 5000);
    // The second connection is refused while first is still open, before first is dropped for
    // being idle.
    QVERIFY(!second.Connect(server.connectionString()));
    QVERIFY2(second.lastError().contains("Zu viele Verbindungen"), qPrintable(second.lastError()));
    // Idle past the limit: the server closes.
    QTRY_VERIFY_WITH_TIMEOUT(!first.IsConnected(), 5000);
    QVERIFY(server.log().contains("untätig, getrennt"));
}

// Over TLS the server takes in whatever the client sends (Qt's TLS socket must
// not have its read buffer capped), and its answers wait as encrypted bytes:
// a client that asks for large answers, reads none and goes on sending gets a
// few answers and then is cut off with 13, instead of filling the server's
// memory with answers and requests.
void TestTls::unreadRequestsAreBounded()
{
    // The largest message is 1048576 bytes (1 MiB). A 900000-character text fits in one request
    // and one answer.
    constexpr int kMaxMessage = 1048576;
    constexpr int kText = 900000;
    ServerProcess server(file("data"),
                         {"--tls-cert", file("server.pem"), "--tls-key", file("server.key"),
                          "--max-message", QString::number(kMaxMessage)});
    QVERIFY2(server.start(), qPrintable(server.log()));
    QSslSocket socket;
    QSslConfiguration config = socket.sslConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(file("ca.pem")));
    socket.setSslConfiguration(config);
    // The client reads nothing meanwhile: its own receive buffer stays small.
    socket.setReadBufferSize(64 * 1024);
    // The operating system's receive buffer is also kept at 64 KiB. The TCP window then fills
    // fast, and the server's encrypted answers have to wait on its side.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY2(socket.waitForEncrypted(5000), qPrintable(socket.errorString()));

    // id is incremented before use, so the first Xecute request carries id 3.
    qint64 id = 2;
    const auto xecute = [&](const QString& command) {
        return requestFrame(++id, Wire::Op::Invoke,
                            {{Wire::Key::ClassName, QStringLiteral("QN.Windows")},
                             {Wire::Key::Method, QStringLiteral("Xecute")},
                             {Wire::Key::Args, QCborArray{command}}});
    };
    QByteArray requests = demoSignOnFrames();
    const QString text(kText, QLatin1Char('x'));
    // The first request stores the long text in A. Each "W A" then asks for an answer of about 0.9
    // MB: thirty of them come to about 27 MB.
    requests += xecute(QStringLiteral("S A=\"%1\"").arg(text));
    // Answers of 0.9 MB each, far more than the four the server lets wait ...
    for (int i = 0; i < 30; ++i)
        requests += xecute(QStringLiteral("W A"));
    // ... and then more requests than it lets wait unread.
    for (int i = 0; i < 10; ++i)
        requests += xecute(QStringLiteral("S B=\"%1\"").arg(text));
    // All requests go out in one write: the sign-on, the store of A, the 30 reads and 10 stores of
    // about 0.9 MB each.
    socket.write(requests);
    // Writing continues until nothing is left to send or a wait fails, which also happens once the
    // server has closed the connection.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        server.log().contains("Zu viele Anfragen, deren Antworten nicht gelesen werden"), 20000);
    // The limit ends only this client's connection; the server process keeps running.
    QVERIFY(server.isRunning());
}

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
