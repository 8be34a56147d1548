#include "anmeldung.h"
#include "dbcall.h"
#include "global.h"
#include "netconnection.h"
#include "sessionfixture.h"
#include "testserver.h"

#include <QTest>

// The sign-on against a real dorvanel-server with its demo users.
class TestAnmeldungServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.log())); }
    void signOn_data();
    void signOn();

private:
    TestServer m_server;
};

void TestAnmeldungServer::signOn_data()
{
    QTest::addColumn<QString>("personal");
    QTest::addColumn<QString>("passwort");
    QTest::addColumn<QString>("outcome"); // "ok", "refused" or the failing step

    QTest::newRow("success") << "ABC"
                             << "demo"
                             << "ok";
    QTest::newRow("code in lower case with umlaut") << "mül"
                                                    << "mueller"
                                                    << "ok";
    QTest::newRow("wrong password") << "ABC"
                                    << "falsch"
                                    << "refused";
    QTest::newRow("password in other case") << "ABC"
                                            << "DEMO"
                                            << "refused";
    QTest::newRow("inactive user") << "INA"
                                   << "inaktiv"
                                   << "refused";
    QTest::newRow("unknown personnel code") << "QQ"
                                            << "demo"
                                            << "Anmeldung mit nicht existierendem Personalcode";
    QTest::newRow("no department record") << "OAB"
                                          << "ohneabt"
                                          << "Abteilungsermittlung";
    QTest::newRow("no person record") << "OPE"
                                      << "ohneper"
                                      << "PersBasis Nummern";
}

void TestAnmeldungServer::signOn()
{
    QFETCH(QString, personal);
    QFETCH(QString, passwort);
    QFETCH(QString, outcome);

    SessionFixture f;
    registerNetConnector();
    global.gKommandozeile = QStringLiteral("1 0 %1 %2 127.0.0.1 %3 QUARNO")
                                .arg(personal, passwort)
                                .arg(m_server.port());
    global.gKommandozeileGelesen = true;

    const bool ok = user_anmeld();
    QCOMPARE(global.gVerbindungen, 0);

    if (outcome == QLatin1String("ok")) {
        QVERIFY(ok);
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(global.gBenutzerInfo.startsWith(personal + QLatin1Char('|')));
        QVERIFY(!global.gBenutzer.PName.isEmpty());
        QVERIFY(!global.gBenutzer.AbtBez.isEmpty());
        QCOMPARE(f.windows.server.hides, 1);
        QCOMPARE(f.windows.signOn.hides, 1);
        // The server process works for this company, branch and user now.
        bool failed = false;
        QCOMPARE(dbcall(QStringLiteral(R"(W FIRMA_"/"_FIL_"/"_PERSONAL)"), failed),
                 QStringLiteral("1/0/") + personal);
        QVERIFY(!failed);
    } else if (outcome == QLatin1String("refused")) {
        QVERIFY(!ok);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché."));
        QCOMPARE(f.boxes.shown[0].text,
                 QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."));
        QVERIFY(global.gAnmeldFehler);
        QVERIFY(!global.gAnmeldServerFehler);
    } else {
        QVERIFY(!ok);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Caché Zugriffsfehler"));
        const QStringList lines = f.boxes.shown[0].text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], "Vorgang: cacheapi.user_anmeld " + outcome + ".");
        QVERIFY(lines[1].isEmpty());
        QVERIFY(lines[2].startsWith(QStringLiteral("Fehler: ")));
        QVERIFY(!lines[3].isEmpty()); // the server's description
        QVERIFY(lines[4].isEmpty() && lines[5].isEmpty());
        QVERIFY(global.gAnmeldFehler);
        QVERIFY(global.gAnmeldServerFehler);
    }
    if (global.gFactory)
        global.gFactory->Disconnect();
}

QTEST_GUILESS_MAIN(TestAnmeldungServer)
#include "tst_anmeldung_server.moc"
