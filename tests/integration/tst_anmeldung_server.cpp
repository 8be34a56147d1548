#include "anmeldung.h"
#include "dbcall.h"
#include "global.h"
#include "netconnection.h"
#include "profil.h"
#include "sessionfixture.h"
#include "settingsstore.h"
#include "testserver.h"
#include "verbindung.h"

#include <QTest>

// The sign-on against a real dorvanel-server with its demo users.
class TestAnmeldungServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.log())); }
    void signOn_data();
    void signOn();
    void loginIntoAnotherCompany_data();
    void loginIntoAnotherCompany();
    void unknownNamespace_data();
    void unknownNamespace();

private:
    bool anmelden(const QString& firma, const QString& personal, const QString& passwort);
    // The trucks of a company as the connection reads them: their number, or
    // minus the error number.
    int trucks(const QString& firma);

    TestServer m_server;
};

bool TestAnmeldungServer::anmelden(const QString& firma, const QString& personal,
                                   const QString& passwort)
{
    global.gKommandozeile = QStringLiteral("%1 0 %2 %3 127.0.0.1 %4 QUARNO")
                                .arg(firma, personal, passwort)
                                .arg(m_server.port());
    global.gKommandozeileGelesen = true;
    return user_anmeld();
}

int TestAnmeldungServer::trucks(const QString& firma)
{
    try {
        DbResultSetPtr query =
            global.gFactory->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"));
        query->Execute(firma);
        int rows = 0;
        while (query->Next())
            ++rows;
        return rows;
    } catch (const DbError& e) {
        return -e.number();
    }
}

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

void TestAnmeldungServer::loginIntoAnotherCompany_data()
{
    QTest::addColumn<QString>("passwort");
    QTest::addColumn<bool>("ok");
    QTest::newRow("right password") << "demo" << true;
    QTest::newRow("wrong password") << "falsch" << false;
}

// "Datei -> Login" into company 2 from a program signed on for company 1: the
// user is looked up by password on the old connection, then the connector's
// new connection repeats the company-1 sign-on, and the company-2 user is
// opened (partly) and checked there. A successful check signs the connection
// on for company 2 alone, and so does the connector's next connect; a failed
// one leaves the company-1 sign-on whole.
void TestAnmeldungServer::loginIntoAnotherCompany()
{
    QFETCH(QString, passwort);
    QFETCH(bool, ok);
    SessionFixture f;
    registerNetConnector();
    QVERIFY(anmelden("1", "ABC", "demo"));
    QCOMPARE(trucks("1"), 20);
    QCOMPARE(trucks("2"), -16);

    // As the sign-on window does before it signs on again.
    global.gFirma = QStringLiteral("2");
    QCOMPARE(PersonalViaPasswort(QStringLiteral("demo")), QStringLiteral("XYZ"));
    VerbindungTrennen();
    QCOMPARE(anmelden("2", "XYZ", passwort), ok);

    if (ok) {
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(global.gBenutzerInfo.startsWith(QStringLiteral("XYZ|")));
        QCOMPARE(global.gBenutzer.AbtBez, QStringLiteral("Disposition Köln"));
        QCOMPARE(trucks("2"), 3);
        QCOMPARE(trucks("1"), -16);
        // A new connection repeats the company-2 sign-on.
        VerbindungTrennen();
        QVERIFY(global.gFactory->Connect(global.gVerbindungsString));
        QCOMPARE(trucks("2"), 3);
        QCOMPARE(trucks("1"), -16);
    } else {
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text,
                 QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."));
        QCOMPARE(trucks("1"), 20);
        QCOMPARE(trucks("2"), -16);
    }
    global.gFactory->Disconnect();
}

void TestAnmeldungServer::unknownNamespace_data()
{
    QTest::addColumn<bool>("kommandozeile"); // else the stored profile names it
    QTest::newRow("command line") << true;
    QTest::newRow("profile") << false;
}

// A namespace the server does not have (a fresh install, a typing error): the
// server's own message at once, no series of attempts; the sign-on fails and
// the sign-on window comes to correct it.
void TestAnmeldungServer::unknownNamespace()
{
    QFETCH(bool, kommandozeile);
    SessionFixture f;
    registerNetConnector();
    global.gKommandozeileGelesen = true;
    if (kommandozeile) {
        global.gKommandozeile =
            QStringLiteral("1 0 ABC demo 127.0.0.1 %1 GIBTSNICHT").arg(m_server.port());
    } else {
        auto store = SettingsStore::open();
        store->setValue("Login/ServerObjekt", "1");
        store->setValue("Login/Port", QString::number(m_server.port()));
        store->setValue("Login/Namespace", "GIBTSNICHT");
        store->setValue("Login/Passwort", PasswortVerschleiern("demo"));
    }

    QVERIFY(!user_anmeld());
    // From the profile: refused when the profile is read, and once more when
    // the user signs on with the data from the sign-on window.
    QCOMPARE(f.boxes.shown.size(), kommandozeile ? 1 : 2);
    for (const MessageBoxRequest& box : f.boxes.shown) {
        QCOMPARE(box.title, QStringLiteral("Anmeldung an Caché"));
        QVERIFY2(box.text.startsWith("Namespace \"GIBTSNICHT\" existiert nicht"),
                 qPrintable(box.text));
    }
    QCOMPARE(f.clock.waitedMs, 0);
    QCOMPARE(f.windows.server.modalShows, 0);
    QCOMPARE(f.processEnd.ends, 0);
    QVERIFY(global.gAnmeldFehler);
    // The next attempt shows the sign-on window; the profile's refusal showed it already.
    QCOMPARE(f.windows.signOn.modalShows, kommandozeile ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestAnmeldungServer)
#include "tst_anmeldung_server.moc"
