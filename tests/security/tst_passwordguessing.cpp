#include <messages.h>
#include <requestframe.h>
#include <testserver.h>
#include <wireclient.h>

#include <QCborArray>
#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>
#include <memory>

// Guessing passwords against a real server: wrong ones, sent side by side on
// many connections, are answered one after the other with growing pauses per
// source address and per user id (the server log's times show them); every
// check is logged in a form fail2ban can match, and what a client sends
// reaches the log escaped.
class TestPasswordGuessing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void guessesAreSpaced_data();
    void guessesAreSpaced();
    void rightPasswordStillSignsOn();
    void checksAreLogged();
    void clientTextsAreEscaped();
    void stopEndsWaitingChecks();

private:
    // Connections from the given loopback addresses that have said hello.
    std::vector<std::unique_ptr<WireClient>> connect(const QStringList& addresses);
    // The times of the failures that fail2ban would count for the host
    // (any, when empty) and that match the pattern, in order.
    QList<QDateTime> failureTimes(const QString& host, const QString& pattern) const;

    TestServer m_server{{QStringLiteral("--auth-delay"), QStringLiteral("0.02")}};
};

namespace
{
constexpr qint64 kDelayMs = 20;
const QString kWrong = QStringLiteral("Falsch-Geheim-42");

// The filter of docs/server.md ("What is logged"), <HOST> as fail2ban reads it.
const QString kFailRegex = QStringLiteral("^Passwort falsch: Adresse <HOST>, Port \\d+, ");

const QRegularExpression& failRegex()
{
    static const QRegularExpression regex(
        QString(kFailRegex).replace(QStringLiteral("<HOST>"), QStringLiteral("(\\S+)")));
    return regex;
}
} // namespace

void TestPasswordGuessing::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
}

std::vector<std::unique_ptr<WireClient>> TestPasswordGuessing::connect(const QStringList& addresses)
{
    std::vector<std::unique_ptr<WireClient>> clients;
    for (const QString& address : addresses) {
        auto client = std::make_unique<WireClient>(30000);
        // Every 127.x.x.x reaches the server's 127.0.0.1: as many sources as the test needs.
        if (!client->socket().bind(QHostAddress(address)) ||
            !client->connectTo(m_server.port(), QStringLiteral("QUARNO"), false))
            return {};
        clients.push_back(std::move(client));
    }
    return clients;
}

QList<QDateTime> TestPasswordGuessing::failureTimes(const QString& host,
                                                    const QString& pattern) const
{
    const QRegularExpression rest(pattern);
    QList<QDateTime> result;
    for (const QString& line : m_server.log().split(QLatin1Char('\n'))) {
        // After the time stamp "yyyy-MM-dd HH:mm:ss.zzz ", as fail2ban cuts it off.
        const QRegularExpressionMatch match = failRegex().match(line.mid(24));
        if (match.hasMatch() && (host.isEmpty() || match.captured(1) == host) &&
            rest.match(line).hasMatch())
            result.append(
                QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    return result;
}

// Five wrong passwords sent at once on five connections: each check waits for
// the pause after the one before, which doubles each time.
void TestPasswordGuessing::guessesAreSpaced_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("users"); // empty: UserViaPasswort
    QTest::addColumn<QString>("host");      // empty: any
    QTest::addColumn<QString>("logged");

    QTest::newRow("one address, many users")
        << QStringList{"127.0.1.1", "127.0.1.1", "127.0.1.1", "127.0.1.1", "127.0.1.1"}
        << QStringList{"1||ABC", "1||OAB", "1||OPE", "1||INA", "2||XYZ"} << "127.0.1.1"
        << "Benutzer";
    QTest::newRow("one user, many addresses")
        << QStringList{"127.0.2.1", "127.0.2.2", "127.0.2.3", "127.0.2.4", "127.0.2.5"}
        << QStringList{"1||M]L", "1||M]L", "1||M]L", "1||M]L", "1||M]L"} << ""
        << "Benutzer \"1\\|\\|M\\]L\"";
    QTest::newRow("searches by password from one address")
        << QStringList{"127.0.3.1", "127.0.3.1", "127.0.3.1", "127.0.3.1", "127.0.3.1"}
        << QStringList() << "127.0.3.1"
        << "Firma \"1\" \\(UserViaPasswort\\)";
    QTest::newRow("unknown users from one address")
        << QStringList{"127.0.4.1", "127.0.4.1", "127.0.4.1", "127.0.4.1", "127.0.4.1"}
        << QStringList{"1||NN1", "1||NN2", "1||NN3", "1||NN4", "1||NN5"} << "127.0.4.1"
        << "Benutzer unbekannt";
}

void TestPasswordGuessing::guessesAreSpaced()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, users);
    QFETCH(QString, host);
    QFETCH(QString, logged);
    std::vector<std::unique_ptr<WireClient>> clients = connect(addresses);
    QCOMPARE(clients.size(), size_t(addresses.size()));
    for (size_t i = 0; i < clients.size(); ++i) {
        const QByteArray frame =
            users.isEmpty()
                ? requestFrame(2, QStringLiteral("query"),
                               {{QStringLiteral("class"), QStringLiteral("QN.ParPersEdv")},
                                {QStringLiteral("query"), QStringLiteral("UserViaPasswort")},
                                {QStringLiteral("args"), QCborArray{kWrong, "1", ""}}})
                : requestFrame(
                      2, QStringLiteral("invoke"),
                      {{QStringLiteral("class"), QStringLiteral("QN.ParPersEdv")},
                       {QStringLiteral("method"), QStringLiteral("PasswortPruefen")},
                       {QStringLiteral("args"), QCborArray{users.at(qsizetype(i)), kWrong}}});
        clients[i]->socket().write(frame);
        clients[i]->socket().flush();
    }
    for (const auto& client : clients) {
        const QCborMap response = client->receive();
        QCOMPARE(response.value(Wire::Key::Id).toInteger(), 2);
        if (users.isEmpty())
            QCOMPARE(response.value(Wire::Key::Rows).toArray().size(), 0);
        else if (response.value(Wire::Key::Ok).toBool())
            QCOMPARE(response.value(Wire::Key::Value).toInteger(), 0);
        else
            QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NotFound);
    }
    // Each line is written before the next check may start; a check starts
    // once the pause after the previous wrong password is over. The server
    // counts whole milliseconds, and so does the log: one may go missing.
    const QList<QDateTime> lines = failureTimes(host, logged);
    QCOMPARE(lines.size(), addresses.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qint64 pause = kDelayMs << (i - 1);
        QVERIFY2(lines.at(i - 1).msecsTo(lines.at(i)) >= pause - 1,
                 qPrintable(QStringLiteral("Prüfung %1 nach %2 ms statt %3 ms")
                                .arg(i + 1)
                                .arg(lines.at(i - 1).msecsTo(lines.at(i)))
                                .arg(pause)));
    }
}

// After wrong passwords the right one still signs on, once the pause is over.
void TestPasswordGuessing::rightPasswordStillSignsOn()
{
    std::vector<std::unique_ptr<WireClient>> clients = connect({"127.0.5.1"});
    QCOMPARE(clients.size(), size_t(1));
    WireClient& client = *clients.front();
    QVERIFY(!client.anmelden(QStringLiteral("1||ABC"), kWrong));
    QVERIFY(!client.anmelden(QStringLiteral("1||ABC"), kWrong));
    QVERIFY(client.anmelden());
    const QCborMap lkw = client.query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"),
                                      {QStringLiteral("1")});
    QVERIFY(lkw.value(Wire::Key::Ok).toBool());
    // The search by password finds the user as well, from the same address.
    const QCborMap found = client.query(QStringLiteral("QN.ParPersEdv"),
                                        QStringLiteral("UserViaPasswort"), {"demo", "1", ""});
    QCOMPARE(found.value(Wire::Key::Rows).toArray(), QCborArray{QCborArray{"ABC"}});
}

// Every check names the peer, the namespace and the user id, never the
// password; the hello is a connection, not a sign-on.
void TestPasswordGuessing::checksAreLogged()
{
    std::vector<std::unique_ptr<WireClient>> clients = connect({"127.0.6.1"});
    QCOMPARE(clients.size(), size_t(1));
    WireClient& client = *clients.front();
    const quint16 port = client.socket().localPort();
    QVERIFY(!client.anmelden(QStringLiteral("1||INA"), kWrong));
    QVERIFY(client.anmelden(QStringLiteral("1||INA"), QStringLiteral("inaktiv")));
    QVERIFY(client.anmelden());
    const QString log = m_server.log();
    const QString peer = QStringLiteral("Adresse 127.0.6.1, Port %1, Namespace QUARNO, ").arg(port);
    QVERIFY2(log.contains(QStringLiteral("127.0.6.1:%1 verbunden mit Namespace QUARNO").arg(port)),
             qPrintable(log));
    QVERIFY(!log.contains(QLatin1String("angemeldet an Namespace")));
    QVERIFY2(log.contains(QStringLiteral("Passwort falsch: ") + peer + "Benutzer \"1||INA\""),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("Passwort richtig: ") + peer +
                         "Benutzer \"1||INA\": Benutzer nicht aktiv, nicht angemeldet"));
    QVERIFY(log.contains(QStringLiteral("Passwort richtig: ") + peer +
                         "Benutzer \"1||ABC\": angemeldet"));
    QVERIFY(!log.contains(kWrong));
    QVERIFY(!log.contains(QLatin1String("inaktiv")));
    QCOMPARE(failureTimes(QStringLiteral("127.0.6.1"), QStringLiteral("1\\|\\|INA")).size(), 1);
}

// A newline in a namespace or user id writes no line of its own, and ESC
// never reaches the terminal that shows the log.
void TestPasswordGuessing::clientTextsAreEscaped()
{
    const QString forged = QStringLiteral("\n2026-03-15 10:00:00.000 Passwort richtig: Adresse "
                                          "192.0.2.66\x1b[2J");
    WireClient hello;
    QVERIFY(!hello.connectTo(m_server.port(), QStringLiteral("QUARNO") + forged, false));
    std::vector<std::unique_ptr<WireClient>> clients = connect({"127.0.7.1"});
    QCOMPARE(clients.size(), size_t(1));
    QVERIFY(!clients.front()->anmelden(QStringLiteral("1||ABC") + forged, kWrong));
    const QString log = m_server.log();
    QVERIFY(!log.contains(QChar(0x1b)));
    QVERIFY(!log.contains(QLatin1String("\n2026-03-15 10:00:00.000")));
    QCOMPARE(log.count(QLatin1String("\\x0a2026-03-15 10:00:00.000 Passwort richtig")), 2);
    QCOMPARE(log.count(QLatin1String("192.0.2.66\\x1b[2J")), 2);
    // fail2ban takes the address the server saw, never one a client wrote.
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = failRegex().match(line.mid(24));
        if (match.hasMatch())
            QVERIFY2(QHostAddress(match.captured(1)).isLoopback(), qPrintable(line));
    }
}

// A check that waits out a long pause does not hold up the server's end:
// SIGTERM wakes it, it is answered with 15, and the server ends cleanly.
void TestPasswordGuessing::stopEndsWaitingChecks()
{
    TestServer server({QStringLiteral("--auth-delay"), QStringLiteral("60")});
    QVERIFY2(server.start(), qPrintable(server.log()));
    WireClient first;
    QVERIFY(first.connectTo(server.port(), QStringLiteral("QUARNO"), false));
    QVERIFY(!first.anmelden(QStringLiteral("1||ABC"), kWrong));
    WireClient waiting;
    QVERIFY(waiting.connectTo(server.port(), QStringLiteral("QUARNO"), false));
    waiting.socket().write(
        requestFrame(2, QStringLiteral("invoke"),
                     {{QStringLiteral("class"), QStringLiteral("QN.ParPersEdv")},
                      {QStringLiteral("method"), QStringLiteral("PasswortPruefen")},
                      {QStringLiteral("args"), QCborArray{"1||ABC", "demo"}}}));
    waiting.socket().flush();
    // Long enough for the server to take the request in; the pause is a minute.
    QTest::qWait(300);
    QVERIFY(server.stop());
    const QCborMap response = waiting.receive();
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::Busy);
}

QTEST_GUILESS_MAIN(TestPasswordGuessing)
#include "tst_passwordguessing.moc"
