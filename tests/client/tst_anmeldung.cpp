#include "anmeldung.h"
#include "global.h"
#include "profil.h"
#include "sessionfixture.h"
#include "settingsstore.h"

#include <QTest>

namespace
{
// Company 1: the active user ABC ("geheim"), department 10, person 4711. The
// server checks passwords and never gives them out, so the users have none
// among their properties.
void demoUsers(MemoryServer& s)
{
    QVariantMap abc{{"Aktiv", "J"}, {"PNAME", "Anna M}ller"}, {"PNR", "4711"}, {"ABTNR", "10"},
                    {"DW", "12"},   {"BERGRP", "3"}};
    for (const char* id : {"1||ABC", "1||M]L", "1||INA", "1||NAB", "1||NPE"})
        s.passwords.insert(id, "geheim");
    s.add("QN.ParPersEdv", "1||ABC", abc);
    QVariantMap m = abc;
    m["PNAME"] = "Max";
    s.add("QN.ParPersEdv", "1||M]L", m); // "MÜL" in the server's convention
    QVariantMap inactive = abc;
    inactive["Aktiv"] = "j";
    s.add("QN.ParPersEdv", "1||INA", inactive);
    QVariantMap noDept = abc;
    noDept["ABTNR"] = "99";
    s.add("QN.ParPersEdv", "1||NAB", noDept);
    QVariantMap noPerson = abc;
    noPerson["PNR"] = "9999";
    s.add("QN.ParPersEdv", "1||NPE", noPerson);
    s.add("QN.ParPersAbt", "1||10", {{"abtbez", "Disposition"}, {"ABTNR", "10"}, {"HAbtNr", "1"}});
    s.add("QN.PersBasis", "1||4711", {{"Fax", "089-1"}, {"email", "anna@example.org"}});
}
} // namespace

class TestAnmeldung : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void success();
    void refused_data();
    void refused();
    void serverErrors_data();
    void serverErrors();
    void lowerCaseCodeIsLookedUpUpper();
    void wrongPasswordOnCommandLineThenWindow();
    void unknownPasswordIsAWrongPassword();
    void refusedNamespaceIsTriedAgainAtTheNextSignOn();
    void passwordStoredOnlyAfterSignOn_data();
    void passwordStoredOnlyAfterSignOn();
    void useGivenBackWhenAPropertyFails_data();
    void useGivenBackWhenAPropertyFails();
};

void TestAnmeldung::success()
{
    SessionFixture f;
    demoUsers(*f.server);
    global.gKommandozeile = "1 0 ABC geheim";
    global.gKommandozeileGelesen = true;
    QVERIFY(user_anmeld());

    QCOMPARE(global.gBenutzerInfo, QStringLiteral("ABC|Anna M}ller"));
    const Benutzer& b = global.gBenutzer;
    QCOMPARE(
        (QStringList{b.BerGrp, b.PName, b.Pnr, b.AbtBez, b.AbtNr, b.HAbtNr, b.DW, b.Fax, b.EMail}),
        (QStringList{"3", "Anna M}ller", "4711", "Disposition", "10", "1", "12", "089-1",
                     "anna@example.org"}));
    QVERIFY(!global.gAnmeldFehler);
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(f.windows.server.lock);
    QCOMPARE(f.windows.server.hides, 1);
    QCOMPARE(f.windows.signOn.hides, 1);
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.server->passwordChecks, QStringList{"1||ABC"});
    // Company, branch and user reach the server after connecting and once more.
    QCOMPARE(f.server->commands.count("S FIRMA=1,FIL=0,PERSONAL=\"ABC\""), 2);
}

void TestAnmeldung::refused_data()
{
    QTest::addColumn<QString>("personal");
    QTest::addColumn<QString>("passwort");
    QTest::newRow("wrong password") << "ABC"
                                    << "falsch";
    QTest::newRow("password in other case") << "ABC"
                                            << "GEHEIM";
    QTest::newRow("inactive user") << "INA"
                                   << "geheim";
}

void TestAnmeldung::refused()
{
    QFETCH(QString, personal);
    QFETCH(QString, passwort);
    SessionFixture f;
    demoUsers(*f.server);
    global.gKommandozeile = "1 0 " + personal + " " + passwort;
    global.gKommandozeileGelesen = true;
    QVERIFY(!user_anmeld());
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché."));
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."));
    QCOMPARE(f.boxes.shown[0].icon, Msg::Icon::Information);
    QVERIFY(global.gAnmeldFehler);
    QVERIFY(!global.gAnmeldServerFehler);
    QVERIFY(global.gBenutzerInfo.isEmpty());
    QCOMPARE(f.windows.signOn.passwordSelections, 1);
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(f.windows.signOn.hides, 1);
}

void TestAnmeldung::serverErrors_data()
{
    QTest::addColumn<QString>("personal");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("benutzerInfo");
    QTest::newRow("unknown code") << "XYZ"
                                  << "Anmeldung mit nicht existierendem Personalcode"
                                  << "";
    QTest::newRow("no department") << "NAB"
                                   << "Abteilungsermittlung"
                                   << "NAB|Anna M}ller";
    QTest::newRow("no person") << "NPE"
                               << "PersBasis Nummern"
                               << "NPE|Anna M}ller";
}

void TestAnmeldung::serverErrors()
{
    QFETCH(QString, personal);
    QFETCH(QString, step);
    QFETCH(QString, benutzerInfo);
    SessionFixture f;
    demoUsers(*f.server);
    global.gKommandozeile = "1 0 " + personal + " geheim";
    global.gKommandozeileGelesen = true;
    QVERIFY(!user_anmeld());
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Caché Zugriffsfehler"));
    QVERIFY2(f.boxes.shown[0].text.startsWith("Vorgang: cacheapi.user_anmeld " + step + ".\r\n"),
             qPrintable(f.boxes.shown[0].text));
    QVERIFY(global.gAnmeldFehler);
    QVERIFY(global.gAnmeldServerFehler);
    QCOMPARE(global.gBenutzerInfo, benutzerInfo);
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(f.windows.signOn.hides, 0); // windows stay as they are
}

void TestAnmeldung::lowerCaseCodeIsLookedUpUpper()
{
    SessionFixture f;
    demoUsers(*f.server);
    global.gKommandozeile = "1 0 mül geheim";
    global.gKommandozeileGelesen = true;
    QVERIFY(user_anmeld());
    QCOMPARE(global.gBenutzerInfo, QStringLiteral("mül|Max"));
    QCOMPARE(f.server->passwordChecks, QStringList{"1||M]L"});
}

// A wrong password on the command line is reported once; the next attempt
// takes the profile and the sign-on window instead.
void TestAnmeldung::wrongPasswordOnCommandLineThenWindow()
{
    SessionFixture f;
    demoUsers(*f.server);
    f.server->queries.insert("QN.ParPersEdv.UserViaPasswort", [](const QVariantList& a) {
        return a.value(0).toString() == QLatin1String("geheim") ? MemoryServer::Rows{{"ABC"}}
                                                                : MemoryServer::Rows{};
    });
    setKommandozeile({"1", "0", "ABC", "falsch"});
    f.windows.signOn.onShowModal = [&] { f.windows.signOn.password = "geheim"; };
    QVERIFY(!user_anmeld());
    QCOMPARE(f.windows.signOn.modalShows, 0);
    QVERIFY(user_anmeld());
    QCOMPARE(f.windows.signOn.modalShows, 1);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(global.gPersonal, QStringLiteral("ABC"));
    setKommandozeile({});
}

// A password no user has is a wrong password to the user, not a server error:
// the same box as for a wrong one, and, as for a wrong one, no trace entry.
void TestAnmeldung::unknownPasswordIsAWrongPassword()
{
    SessionFixture f;
    demoUsers(*f.server);
    f.server->queries.insert("QN.ParPersEdv.UserViaPasswort",
                             [](const QVariantList&) { return MemoryServer::Rows{}; });
    {
        auto store = SettingsStore::open();
        store->setValue("Login/ServerObjekt", "1");
    }
    f.windows.signOn.onShowModal = [&] { f.windows.signOn.password = "vertippt"; };
    QVERIFY(!user_anmeld());

    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché."));
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv."));
    QVERIFY(global.gAnmeldFehler);
    QVERIFY(!global.gAnmeldServerFehler);
    QCOMPARE(f.windows.signOn.passwordSelections, 1);
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY2(f.traceLines().isEmpty(), qPrintable(f.traceLines().join('\n')));
}

// A namespace the server does not have is said at once, and not tried by
// itself again; the user's next sign-on tries it once more, and signs on once
// it exists.
void TestAnmeldung::refusedNamespaceIsTriedAgainAtTheNextSignOn()
{
    SessionFixture f;
    demoUsers(*f.server);
    f.server->queries.insert("QN.ParPersEdv.UserViaPasswort",
                             [](const QVariantList&) { return MemoryServer::Rows{{"ABC"}}; });
    {
        auto store = SettingsStore::open();
        store->setValue("Login/ServerObjekt", "1");
        store->setValue("Login/Namespace", "NEU");
        store->setValue("Login/Passwort", PasswortVerschleiern("geheim"));
    }
    f.server->unknownNamespace = "NEU";
    f.windows.signOn.onShowModal = [&] { f.windows.signOn.password = "geheim"; };
    QVERIFY(!user_anmeld());
    QCOMPARE(f.boxes.shown.size(), 2);
    QVERIFY(f.boxes.shown[0].text.startsWith("Namespace \"NEU\" existiert nicht"));
    QCOMPARE(f.clock.waitedMs, 0);

    // Meanwhile the operator made the namespace.
    f.server->unknownNamespace.clear();
    QVERIFY(user_anmeld());
    QVERIFY(global.gBenutzerInfo.startsWith("ABC|"));
    QCOMPARE(f.boxes.shown.size(), 2);
}

void TestAnmeldung::passwordStoredOnlyAfterSignOn_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code"); // the user the server finds for the password
    QTest::addColumn<bool>("angemeldet");
    QTest::newRow("right password") << "geheim"
                                    << "ABC" << true;
    QTest::newRow("wrong password") << "vertippt"
                                    << "" << false;
    QTest::newRow("inactive user") << "geheim"
                                   << "INA" << false;
}

// What "Anmelden" gave is written to the profile only once a sign-on with it
// succeeded: a refused password never takes the place of the stored one, so
// the next start still signs on by itself.
void TestAnmeldung::passwordStoredOnlyAfterSignOn()
{
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QFETCH(bool, angemeldet);
    SessionFixture f;
    demoUsers(*f.server);
    f.server->queries.insert("QN.ParPersEdv.UserViaPasswort", [code](const QVariantList&) {
        return code.isEmpty() ? MemoryServer::Rows{} : MemoryServer::Rows{{code}};
    });
    {
        auto store = SettingsStore::open();
        store->setValue("Login/ServerObjekt", "1");
        store->setValue("Login/Name", "ALT");
        store->setValue("Login/Passwort", PasswortVerschleiern("alt"));
    }
    global.gAnmeldFehler = true; // the sign-on window comes
    f.windows.signOn.onShowModal = [&] {
        f.windows.signOn.password = typed;
        AnmeldedatenVormerken(code, typed);
    };
    QCOMPARE(user_anmeld(), angemeldet);
    QCOMPARE(f.windows.signOn.modalShows, 1);
    auto store = SettingsStore::open();
    QCOMPARE(store->value("Login/Passwort").toString(),
             PasswortVerschleiern(angemeldet ? typed : QStringLiteral("alt")));
    QCOMPARE(store->value("Login/Name").toString(), angemeldet ? code : QStringLiteral("ALT"));
    QCOMPARE(global.gAngemeldet, angemeldet);
}

// An error reading the user's properties goes on to the caller, and the use
// of the connection the sign-on took is given back all the same.
void TestAnmeldung::useGivenBackWhenAPropertyFails_data()
{
    QTest::addColumn<QString>("property");
    QTest::newRow("Aktiv") << "Aktiv";
    QTest::newRow("PNAME") << "PNAME";
    QTest::newRow("BERGRP") << "BERGRP";
}

void TestAnmeldung::useGivenBackWhenAPropertyFails()
{
    QFETCH(QString, property);
    SessionFixture f;
    demoUsers(*f.server);
    f.server->objects["QN.ParPersEdv|1||ABC"].remove(property);
    global.gKommandozeile = "1 0 ABC geheim";
    global.gKommandozeileGelesen = true;
    global.gVerbindungen = 0;
    QVERIFY_THROWS_EXCEPTION(DbError, user_anmeld());
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(f.windows.server.lock); // the idle timer counts again
}

QTEST_GUILESS_MAIN(TestAnmeldung)
#include "tst_anmeldung.moc"
