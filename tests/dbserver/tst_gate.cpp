#include <messages.h>
#include <testserver.h>
#include <wireclient.h>

#include <QCborArray>
#include <QTest>

// The server's front door on the wire, against a real server: what a
// connection may do before its sign-on and for which company after it.
class TestGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.log())); }
    void connectionWorksForItsCompany();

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

QTEST_GUILESS_MAIN(TestGate)
#include "tst_gate.moc"
