/*
 * Tests how the sign-on data are gathered before connecting. AnmeldedatenLesen takes them from the
 * command line in global.gKommandozeile or, when that line is ignored, from the stored "Login"
 * profile, and checks each value's form. It then fills the server and sign-on windows and either
 * signs on or shows the sign-on window so the data can be corrected. ProfilLesen,
 * VerbindungsdatenUebernehmen, PasswortVerschleiern and istNumerisch are also tested on their own.
 * Most tests use a SessionFixture, with userByPassword teaching its server one password and
 * storeProfile writing profile values through SettingsStore before the routine under test reads
 * them.
 */
#include "global.h"
#include "profil.h"
#include "sessionfixture.h"
#include "settingsstore.h"

#include <QFile>
#include <QTest>

namespace
{
// A server that knows one password: "geheim" belongs to "M}L" (Müller's code).
void userByPassword(MemoryServer& server)
{
    // The query gets the password and a second argument "1" and answers with one row holding the
    // user's code only when both match; any other pair gives no rows, so the user stays unknown.
    server.queries.insert("QN.ParPersEdv.UserViaPasswort", [](const QVariantList& args) {
        if (args.value(0).toString() == QLatin1String("geheim") &&
            args.value(1).toString() == QLatin1String("1"))
            return MemoryServer::Rows{{QStringLiteral("M}L")}};
        return MemoryServer::Rows{};
    });
    // Commands starting with "S P0=" answer with a fixed value, which firstStartWithEmptyProfile
    // reads back as the session's gWJ.
    server.xecute = [](const QString& c) {
        return c.startsWith(QLatin1String("S P0=")) ? QStringLiteral("2026") : QString();
    };
}

void storeProfile(const QHash<QString, QString>& values)
{
    // Keys land under the "Login" group, the profile name firstStartWithEmptyProfile expects in
    // gProfil.
    auto store = SettingsStore::open();
    store->beginGroup("Login");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store->setValue(it.key(), it.value());
}
} // namespace

class TestProfil : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void commandLineFillsWindows();
    void profileValuesOfAnotherFormConnectNowhere_data();
    void profileValuesOfAnotherFormConnectNowhere();
    void firstStartWithEmptyProfile();
    void storedPasswordWithoutUser();
    void storedPasswordSignsOnAlone();
    void serverErrorKeepsTypedPassword();
    void verbindungsdatenUebernehmen();
    void scrambleIsItsOwnInverse();
    void numeric_data();
    void numeric();
    void defaultServerFromEnvironment();
};

void TestProfil::commandLine_data()
{
    QTest::addColumn<QString>("line");
    // used: signs on directly; refused: a box names the value and the sign-on
    // window comes with the line's data to correct; ignored: the profile is read.
    QTest::addColumn<QString>("outcome");
    // Firma Filiale Personal Passwort Server Port NS WJ; refused, the user is
    // looked up by the password once the data are corrected.
    QTest::addColumn<QStringList>("session");
    // The box text is only checked to contain this, so the wording around it can change.
    QTest::addColumn<QString>("named"); // what the box names

    // Four pieces fill company, branch, personnel code and password; server, port and namespace
    // take their defaults and the last field stays empty.
    QTest::newRow("four pieces") << "1 0 ABC geheim"
                                 << "used" << QStringList{"1",         "0",    "ABC",    "geheim",
                                                          "127.0.0.1", "1973", "QUARNO", ""}
                                 << "";
    QTest::newRow("eight pieces") << "2 3 XY pw 10.1.2.3 1980 TEST 2026"
                                  << "used" << QStringList{"2",        "3",    "XY",   "pw",
                                                           "10.1.2.3", "1980", "TEST", "2026"}
                                  << "";
    // With two pieces the personnel code and password are empty, and the line is still used.
    QTest::newRow("two pieces") << "1 0"
                                << "used"
                                << QStringList{"1", "0", "", "", "127.0.0.1", "1973", "QUARNO", ""}
                                << "";
    // Pieces are split at single blanks, so the three blanks here leave server and port as empty
    // pieces that take defaults, while the namespace "NS" is kept.
    QTest::newRow("empty pieces take defaults")
        << "1 0 AB pw   NS"
        << "used" << QStringList{"1", "0", "AB", "pw", "127.0.0.1", "1973", "NS", ""} << "";
    // Company and branch go into server commands, port and namespace into the
    // connection: a value of another form is never replaced by a default.
    QTest::newRow("signed company")
        << "+1 0 A"
        << "refused" << QStringList{"+1", "0", "", "", "127.0.0.1", "1973", "QUARNO", ""}
        << "Firma: \"+1\"";
    QTest::newRow("decimal branch")
        << "1 0.5 A"
        << "refused" << QStringList{"1", "0.5", "", "", "127.0.0.1", "1973", "QUARNO", ""}
        << "Filiale: \"0.5\"";
    QTest::newRow("company with a command")
        << "1,PERSONAL=\"X\" 0 A"
        << "refused"
        << QStringList{"1,PERSONAL=\"X\"", "0", "", "", "127.0.0.1", "1973", "QUARNO", ""}
        << "Firma: \"1,PERSONAL=\"X\"\"";
    QTest::newRow("company not numeric")
        << "A 0 ABC"
        << "refused" << QStringList{"A", "0", "", "", "127.0.0.1", "1973", "QUARNO", ""}
        << "Firma: \"A\"";
    // The double blank makes the branch piece empty and shifts "0" into the personnel code; a
    // numeric code makes the whole line ignored, as in the last row.
    QTest::newRow("two blanks: personnel code 0") << "1  0 ABC"
                                                  << "ignored" << QStringList{} << "";
    // Here too the line's personnel code "A" is not kept, while server, port and namespace stay as
    // given so the window can show them.
    QTest::newRow("port out of range")
        << "1 0 A pw srv 70000 QUARNO"
        << "refused" << QStringList{"1", "0", "", "pw", "srv", "70000", "QUARNO", ""}
        << "Port: \"70000\"";
    QTest::newRow("namespace with a dot")
        << "1 0 A pw srv 1973 TEST.X"
        << "refused" << QStringList{"1", "0", "", "pw", "srv", "1973", "TEST.X", ""}
        << "Namespace: \"TEST.X\"";
    // A personnel code of four letters also makes the whole line ignored.
    QTest::newRow("four-letter personnel code") << "1 0 ABCD geheim"
                                                << "ignored" << QStringList{} << "";
    QTest::newRow("numeric personnel code") << "1 0 123 geheim"
                                            << "ignored" << QStringList{} << "";
}

void TestProfil::commandLine()
{
    QFETCH(QString, line);
    QFETCH(QString, outcome);
    QFETCH(QStringList, session);
    QFETCH(QString, named);

    SessionFixture f;
    userByPassword(*f.server);
    global.gKommandozeile = line;
    AnmeldedatenLesen();
    // An ignored line stays in gKommandozeile, and gFirma "1" is the default an empty profile
    // gives.
    if (outcome == "ignored") {
        // Ignored as a whole: the (empty) profile is read and the window shown.
        QCOMPARE(global.gKommandozeile, line);
        QCOMPARE(global.gFirma, QStringLiteral("1"));
        QCOMPARE(f.windows.signOn.modalShows, 1);
        QVERIFY(f.boxes.shown.isEmpty());
        return;
    }
    // All eight session fields are compared in the order of the session column.
    QCOMPARE((QStringList{global.gFirma, global.gFiliale, global.gPersonal, global.gPasswort,
                          global.gServerIP, global.gPort, global.gNamespace, global.gWJ}),
             session);
    // A used or refused line is cleared from gKommandozeile, so it is read only once.
    QVERIFY(global.gKommandozeile.isEmpty());
    // The connection string is built as "cn_iptcp:" + server + "[" + port + "]:" + namespace, even
    // for refused data.
    QCOMPARE(global.gVerbindungsString,
             "cn_iptcp:" + session[4] + "[" + session[5] + "]:" + session[6]);
    // The sign-on follows directly, or nothing connects before the user corrected the data.
    QCOMPARE(f.server->connectAttempts, 0);
    if (outcome == "used") {
        QCOMPARE(f.windows.signOn.modalShows, 0);
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(verbindungsdatenFehler().isEmpty());
        return;
    }
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(f.boxes.shown[0].icon, Msg::Icon::Warning);
    // QVERIFY2 prints the box text when the named value is missing from it.
    QVERIFY2(f.boxes.shown[0].text.contains(named), qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.windows.signOn.modalShows, 1);
    // The window shows the line's data to correct, and the password given.
    QCOMPARE(f.windows.server.fields["BFIRMA"], session[0]);
    QCOMPARE(f.windows.server.fields["BNAMESPACE"], session[6]);
    QCOMPARE(f.windows.signOn.password, session[3]);
    // verbindungsdatenFehler stays non-empty after a refusal, while it is empty for a used line.
    QVERIFY(!verbindungsdatenFehler().isEmpty());
}

void TestProfil::commandLineFillsWindows()
{
    SessionFixture f;
    // Each piece goes into its server window field, and the personnel code into the sign-on
    // window's user field.
    global.gKommandozeile = "7 2 abc pw 10.0.0.1 1999 NS 2025";
    AnmeldedatenLesen();
    const auto& fields = f.windows.server.fields;
    QCOMPARE(fields["BFIRMA"], QStringLiteral("7"));
    QCOMPARE(fields["BFIL"], QStringLiteral("2"));
    QCOMPARE(fields["BSERVERIP"], QStringLiteral("10.0.0.1"));
    QCOMPARE(fields["BPORT"], QStringLiteral("1999"));
    QCOMPARE(fields["BNAMESPACE"], QStringLiteral("NS"));
    QCOMPARE(fields["BWJ"], QStringLiteral("2025"));
    QCOMPARE(f.windows.signOn.user, QStringLiteral("abc"));
}

// A profile value not of its form (edited by hand) is never replaced by a
// default that leads elsewhere: a box names it, the sign-on window shows it to
// correct, and nothing connects.
void TestProfil::profileValuesOfAnotherFormConnectNowhere_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named"); // what the box names; empty: no box
    QTest::newRow("company with a command") << "Firma"
                                            << "1,PERSONAL=\"X\""
                                            << "Firma: \"1,PERSONAL=\"X\"\"";
    QTest::newRow("company with a letter") << "Firma"
                                           << "1a"
                                           << "Firma: \"1a\"";
    QTest::newRow("empty branch") << "Filiale"
                                  << ""
                                  << "Filiale: \"\"";
    QTest::newRow("port out of range") << "Port"
                                       << "70000"
                                       << "Port: \"70000\"";
    QTest::newRow("namespace with a bracket") << "Namespace"
                                              << "Q]X"
                                              << "Namespace: \"Q]X\"";
    QTest::newRow("namespace with a dot") << "Namespace"
                                          << "TEST.X"
                                          << "Namespace: \"TEST.X\"";
    QTest::newRow("values of their form") << "Port"
                                          << "1980"
                                          << "";
}

void TestProfil::profileValuesOfAnotherFormConnectNowhere()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, named);
    SessionFixture f;
    userByPassword(*f.server);
    // A profile that signs on by itself, but for the value.
    storeProfile(
        {{key, value}, {"ServerObjekt", "1"}, {"Passwort", PasswortVerschleiern("geheim")}});
    AnmeldedatenLesen();
    // Maps each profile key to the server window field that shows it, to check that the value
    // reaches the window unchanged.
    const QHash<QString, QString> felder{
        {"Firma", "BFIRMA"}, {"Filiale", "BFIL"}, {"Port", "BPORT"}, {"Namespace", "BNAMESPACE"}};
    // Even a refused value is shown exactly as stored, never replaced by a default.
    QCOMPARE(f.windows.server.fields[felder[key]], value);
    if (named.isEmpty()) {
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(f.windows.signOn.modalShows, 0);
        // In the valid row the profile signs on by itself: a connect is tried, no window is shown,
        // and gPort takes the stored port.
        QVERIFY(f.server->connectAttempts > 0);
        QCOMPARE(global.gPort, value);
        return;
    }
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché"));
    QVERIFY2(f.boxes.shown[0].text.contains(named), qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.windows.signOn.modalShows, 1);
    QCOMPARE(f.server->connectAttempts, 0);
    // The text embedded in the company value never appears in any command sent.
    QVERIFY(!f.server->commands.join('\n').contains("PERSONAL=\"X\""));
    QVERIFY(!verbindungsdatenFehler().isEmpty());
}

void TestProfil::firstStartWithEmptyProfile()
{
    SessionFixture f;
    userByPassword(*f.server);
    // With no stored profile and no command line, the sign-on window is shown once with
    // keinDefault set, and gServerObjekt stays empty.
    AnmeldedatenLesen();
    QVERIFY(global.gServerObjekt.isEmpty());
    QVERIFY(f.windows.signOn.keinDefault);
    QCOMPARE(f.windows.signOn.modalShows, 1);
    QCOMPARE(global.gProfil, QStringLiteral("Login"));
    // gWJ is the value the server gave for the "S P0=" command set up in userByPassword.
    QCOMPARE(global.gWJ, QStringLiteral("2026"));
    // The window's fields were written from the defaults before it was shown...
    QCOMPARE(f.windows.server.fields["BFIRMA"], QStringLiteral("1"));
    QCOMPARE(f.windows.server.fields["BSERVERIP"], QStringLiteral("127.0.0.1"));
    QCOMPARE(f.windows.server.fields["BWJ"], QStringLiteral("2026"));
    // ...and taken back into the session after it.
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:127.0.0.1[1973]:QUARNO"));
    // No user is found without a password, so gPersonal stays empty.
    QVERIFY(global.gPersonal.isEmpty());
}

void TestProfil::storedPasswordWithoutUser()
{
    SessionFixture f;
    userByPassword(*f.server);
    // The stored password finds no user, so sign-on stops at the window, which offers that
    // password again in clear text.
    storeProfile({{"ServerObjekt", "1"}, {"Passwort", PasswortVerschleiern("falsch")}});
    AnmeldedatenLesen();
    QVERIFY(global.gPersonal.isEmpty());
    QCOMPARE(f.windows.signOn.modalShows, 1);
    QCOMPARE(f.windows.signOn.password, QStringLiteral("falsch"));
}

void TestProfil::storedPasswordSignsOnAlone()
{
    SessionFixture f;
    userByPassword(*f.server);
    storeProfile({{"ServerObjekt", "3"},
                  {"Server", "10.9.8.7"},
                  {"Port", "2000"},
                  {"Namespace", "NS"},
                  {"Firma", "1"},
                  {"Filiale", "4"},
                  {"Name", "ALT"},
                  {"Passwort", PasswortVerschleiern("geheim")}});
    // The stored "Name" is not used here: with a password the server knows, the personnel code
    // comes from the lookup, and the stored server, port and namespace build the connection
    // string.
    AnmeldedatenLesen();
    QCOMPARE(f.windows.signOn.modalShows, 0);
    QCOMPARE(global.gPasswort, QStringLiteral("geheim"));
    QCOMPARE(global.gPersonal, QStringLiteral("MüL")); // found by password, converted
    QCOMPARE(f.windows.signOn.user, QStringLiteral("MüL"));
    QCOMPARE(global.gServerObjekt, QStringLiteral("3"));
    QCOMPARE(global.gFiliale, QStringLiteral("4"));
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:10.9.8.7[2000]:NS"));
}

void TestProfil::serverErrorKeepsTypedPassword()
{
    SessionFixture f;
    userByPassword(*f.server);
    storeProfile(
        {{"ServerObjekt", "1"}, {"Name", "ABC"}, {"Passwort", PasswortVerschleiern("geheim")}});
    // With the server error flag set, ProfilLesen keeps the password already typed into the
    // window, takes the personnel code from "Name" and leaves gPasswort empty instead of using the
    // stored password.
    global.gAnmeldServerFehler = true;
    f.windows.signOn.password = "getippt";
    ProfilLesen(false);
    QCOMPARE(f.windows.signOn.password, QStringLiteral("getippt"));
    QCOMPARE(global.gPersonal, QStringLiteral("ABC")); // from "Name"
    QVERIFY(global.gPasswort.isEmpty());
}

void TestProfil::verbindungsdatenUebernehmen()
{
    SessionFixture f;
    userByPassword(*f.server);
    // This value must survive the call below, because the window's object id still has its initial
    // value.
    global.gServerObjekt = "9";
    f.windows.server.fields["BFIRMA"] = "1";
    // The other window fields keep their initial values, so the connection string combines their
    // defaults with the namespace set here.
    f.windows.server.fields["BNAMESPACE"] = "NEU";
    f.windows.signOn.password = "geheim";
    VerbindungsdatenUebernehmen();
    QCOMPARE(global.gServerObjekt, QStringLiteral("9")); // 255: none loaded, not taken over
    QCOMPARE(global.gPasswort, QStringLiteral("geheim"));
    QCOMPARE(global.gPersonal, QStringLiteral("MüL"));
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:127.0.0.1[1973]:NEU"));

    // Once the window holds a loaded object id, VerbindungsdatenUebernehmen copies it into
    // gServerObjekt as text.
    f.windows.server.id = 12;
    VerbindungsdatenUebernehmen();
    QCOMPARE(global.gServerObjekt, QStringLiteral("12"));
}

void TestProfil::scrambleIsItsOwnInverse()
{
    QString all;
    // The loop covers every code unit from 1 up to the start of the surrogate range, so each QChar
    // stands alone and scrambling twice must give the text back.
    for (char16_t c = 1; c < 0xD800; ++c)
        all.append(QChar(c));
    QCOMPARE(PasswortVerschleiern(PasswortVerschleiern(all)), all);
    const QString longText(10000, QLatin1Char('x'));
    // The result keeps the input's length, and every 'x' maps to '~' whatever its position, across
    // 10000 characters.
    QCOMPARE(PasswortVerschleiern(longText), QString(10000, QLatin1Char('~')));
    QCOMPARE(PasswortVerschleiern("geheim"), QStringLiteral("acncok"));
    // An empty password scrambles to an empty string.
    QCOMPARE(PasswortVerschleiern(QString()), QString());

    // What reaches the store is never the clear text, and reads back whole.
    SessionFixture f;
    // The password includes a quote, equals sign, semicolon and hash, characters with a meaning in
    // an ini file, to show the scrambled text reads back whole from the store.
    storeProfile({{"Passwort", PasswortVerschleiern("geheim \"=;#")}});
    QFile ini(f.settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // The raw file is read to check that the clear text never reaches it.
    QVERIFY(!ini.readAll().contains("geheim"));
    auto store = SettingsStore::open();
    QCOMPARE(PasswortVerschleiern(store->value("Login/Passwort").toString()),
             QStringLiteral("geheim \"=;#"));
}

void TestProfil::numeric_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("digits") << "12" << true;
    QTest::newRow("sign") << "-3" << true;
    QTest::newRow("decimal point") << "1.5" << true;
    // istNumerisch allows surrounding blanks, a sign and one decimal point, even a leading one;
    // empty or blank text, any letter or a second point make it false.
    QTest::newRow("blanks around") << " 7 " << true;
    QTest::newRow("leading point") << ".5" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << " " << false;
    QTest::newRow("letters") << "ABC" << false;
    QTest::newRow("mixed") << "1A" << false;
    QTest::newRow("two points") << "1.2.3" << false;
}

void TestProfil::numeric()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QCOMPARE(istNumerisch(text), numeric);
}

void TestProfil::defaultServerFromEnvironment()
{
    SessionFixture f;
    // The variable is removed right after the read so that later tests in this run see the
    // built-in default again.
    qputenv("DORVANEL_SERVER", "192.0.2.10");
    // The line has no server piece, so the server comes from the environment variable instead of
    // the built-in default.
    global.gKommandozeile = "1 0 ABC";
    AnmeldedatenLesen();
    qunsetenv("DORVANEL_SERVER");
    QCOMPARE(global.gServerIP, QStringLiteral("192.0.2.10"));
}

QTEST_GUILESS_MAIN(TestProfil)
#include "tst_profil.moc"
