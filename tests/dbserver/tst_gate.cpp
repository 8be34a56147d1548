#include <database.h>
#include <messages.h>
#include <requestframe.h>
#include <serverclasses.h>
#include <testserver.h>
#include <wireclient.h>

#include <QCborArray>
#include <QHostAddress>
#include <QTest>

// The server's front door on the wire, against a real server: what a
// connection may do before its sign-on and for which company after it.
class TestGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.log())); }
    void connectionWorksForItsCompany();
    void requestBeforeHelloEndsConnection_data();
    void requestBeforeHelloEndsConnection();
    void byteOrderMarkIsStoredAndReadBack();

private:
    TestServer m_server;
};

namespace
{
int errorOf(const QCborMap& response)
{
    return response.value(Wire::Key::Ok).toBool()
               ? 0
               : int(response.value(Wire::Key::ErrorNumber).toInteger(-1));
}
} // namespace

// Signed on for company 1, a connection gets no trucks of company 2 and sees
// only whether company 2's user is active; a sign-on anew as that user turns it
// round, on the same connection.
void TestGate::connectionWorksForItsCompany()
{
    WireClient client;
    QVERIFY(client.connectTo(m_server.port()));
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    const QString users = QStringLiteral("QN.ParPersEdv");
    QCOMPARE(errorOf(client.query(lkw, QStringLiteral("ParLkw"), {"1"})), 0);
    QCOMPARE(errorOf(client.query(lkw, QStringLiteral("ParLkw"), {"2"})),
             int(Wire::Error::NotSignedOn));
    const QCborMap partly = client.open(users, QStringLiteral("2||XYZ"));
    QCOMPARE(partly.value(Wire::Key::Props).toMap().keys(),
             QList<QCborValue>{QStringLiteral("Aktiv")});
    QVERIFY(partly.value(Wire::Key::Partial).toBool());

    QVERIFY(!client.anmelden(QStringLiteral("2||XYZ"), QStringLiteral("falsch")));
    QCOMPARE(errorOf(client.query(lkw, QStringLiteral("ParLkw"), {"1"})), 0);

    QVERIFY(client.anmelden(QStringLiteral("2||XYZ"), QStringLiteral("demo")));
    const QCborMap trucks = client.query(lkw, QStringLiteral("ParLkw"), {"2"});
    QCOMPARE(trucks.value(Wire::Key::Rows).toArray().size(), 3);
    QCOMPARE(errorOf(client.query(lkw, QStringLiteral("ParLkw"), {"1"})),
             int(Wire::Error::NotSignedOn));
    QVERIFY(client.open(users, QStringLiteral("2||XYZ"))
                .value(Wire::Key::Props)
                .toMap()
                .contains(QStringLiteral("PNAME")));
}

// A request before the hello gets the fatal error 14 (id 0) and the
// connection ends, on every path through the server: also the changes that
// are stored together with one commit ("setlkwnr"), alone or several at once.
void TestGate::requestBeforeHelloEndsConnection_data()
{
    QTest::addColumn<QByteArray>("frames");
    const QCborValue day(QCborKnownTags(1004), QStringLiteral("2026-03-01"));
    const auto setlkwnr = [&](qint64 id) {
        return requestFrame(id, QStringLiteral("invoke"),
                            {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                             {QStringLiteral("method"), QStringLiteral("setlkwnr")},
                             {QStringLiteral("args"), QCborArray{"1", "LS  00000001", "01", day}}});
    };
    QTest::newRow("ping") << requestFrame(1, QStringLiteral("ping"), {});
    QTest::newRow("Xecute") << requestFrame(
        1, QStringLiteral("invoke"),
        {{QStringLiteral("class"), QStringLiteral("QN.Windows")},
         {QStringLiteral("method"), QStringLiteral("Xecute")},
         {QStringLiteral("args"), QCborArray{"W 1"}}});
    QTest::newRow("one setlkwnr") << setlkwnr(1);
    QTest::newRow("three setlkwnr at once") << setlkwnr(1) + setlkwnr(2) + setlkwnr(3);
}

void TestGate::requestBeforeHelloEndsConnection()
{
    QFETCH(QByteArray, frames);
    WireClient client(3000);
    client.socket().connectToHost(QHostAddress::LocalHost, m_server.port());
    QVERIFY(client.socket().waitForConnected(3000));
    client.socket().write(frames);
    const QCborMap fatal = client.receive();
    QCOMPARE(fatal.value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(fatal.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NoHello);
    // Nothing more comes: the server has closed the connection.
    QCOMPARE(client.receive(), QCborMap());
    QVERIFY(!client.isConnected());
}

// A text with a leading U+FEFF (an address pasted from a file that had one)
// is stored and read back exactly, on either database: it is part of the text.
void TestGate::byteOrderMarkIsStoredAndReadBack()
{
    const QString address = QChar(0xFEFF) + QStringLiteral("10.0.0.5");
    const QString kassa = QStringLiteral("QN.KassaSW");
    WireClient client;
    QVERIFY(client.connectTo(m_server.port()));
    QCborMap props;
    props.insert(QStringLiteral("ip"), address);
    QCOMPARE(errorOf(client.save(kassa, QStringLiteral("2"), props)), 0);

    WireClient other;
    QVERIFY(other.connectTo(m_server.port(), QStringLiteral("QUARNO"), false));
    QCOMPARE(other.open(kassa, QStringLiteral("2"))
                 .value(Wire::Key::Props)
                 .toMap()
                 .value(QStringLiteral("ip"))
                 .toString(),
             address);

    // As stored.
    const std::unique_ptr<Database> database = m_server.openNamespace();
    QVERIFY(database);
    SessionState state;
    ServerClasses classes(database->db(), state, database->passwords());
    QCOMPARE(classes.open(kassa, QStringLiteral("2")).value(QStringLiteral("ip")).toString(),
             address);
}

QTEST_GUILESS_MAIN(TestGate)
#include "tst_gate.moc"
