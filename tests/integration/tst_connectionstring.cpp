/*
 * Table tests for parseConnectionString. Every well-formed string must give host, port and
 * namespace. Every malformed one must return nothing and leave an error text that starts with the
 * invalid-string message.
 */
#include <netconnectionstring.h>

#include <QTest>

class TestConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valid_data();
    void valid();
    void invalid_data();
    void invalid();
};

void TestConnectionString::valid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("ns");
    QTest::newRow("usual") << "cn_iptcp:127.0.0.1[1973]:QUARNO"
                           << "127.0.0.1" << 1973 << "QUARNO";
    QTest::newRow("host name") << "cn_iptcp:server.firma.local[56773]:TEST"
                               << "server.firma.local" << 56773 << "TEST";
    // The host may hold colons: here it is ::1, everything between the prefix and the bracket.
    QTest::newRow("IPv6") << "cn_iptcp:::1[1973]:QUARNO"
                          << "::1" << 1973 << "QUARNO";
    // The prefix matches without regard to case, and port 1 is the lowest one accepted.
    QTest::newRow("prefix upper case") << "CN_IPTCP:host[1]:N"
                                       << "host" << 1 << "N";
}

void TestConnectionString::valid()
{
    QFETCH(QString, text);
    QString error;
    const std::optional<NetAddress> address = parseConnectionString(text, &error);
    QVERIFY2(address, qPrintable(error));
    QTEST(address->host, "host");
    QTEST(int(address->port), "port");
    QTEST(address->ns, "ns");
}

void TestConnectionString::invalid_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("no prefix") << "127.0.0.1[1973]:QUARNO";
    QTest::newRow("no port") << "cn_iptcp:127.0.0.1:QUARNO";
    QTest::newRow("empty port") << "cn_iptcp:127.0.0.1[]:QUARNO";
    // Valid ports run from 1 to 65535: 0 and 65536 both fail.
    QTest::newRow("port zero") << "cn_iptcp:127.0.0.1[0]:QUARNO";
    QTest::newRow("port too big") << "cn_iptcp:127.0.0.1[65536]:QUARNO";
    // Only digits count as a port, so a leading sign fails even though a number parse would take
    // it.
    QTest::newRow("port with sign") << "cn_iptcp:127.0.0.1[+80]:QUARNO";
    QTest::newRow("port with letters") << "cn_iptcp:127.0.0.1[19x3]:QUARNO";
    QTest::newRow("no address") << "cn_iptcp:[1973]:QUARNO";
    QTest::newRow("no namespace") << "cn_iptcp:127.0.0.1[1973]:";
    // A blank before the bracket fails, and so does a line feed inside the namespace.
    QTest::newRow("blank") << "cn_iptcp:127.0.0.1 [1973]:QUARNO";
    QTest::newRow("control character") << QStringLiteral("cn_iptcp:127.0.0.1[1973]:QUA\nRNO");
    QTest::newRow("brackets only") << "cn_iptcp:]:[";
}

void TestConnectionString::invalid()
{
    QFETCH(QString, text);
    QString error;
    // Every failure must leave a message in error, and each message begins the same way whichever
    // part was wrong.
    QVERIFY(!parseConnectionString(text, &error));
    QVERIFY(error.startsWith(QStringLiteral("Ungültiger Verbindungsstring")));
}

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
