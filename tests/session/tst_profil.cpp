/*
 * Drives the sign-on start-up. AnmeldedatenLesen takes a command line from global.gKommandozeile
 * or, failing that, the stored Login profile through ProfilLesen. It fills the server and sign-on
 * windows and sets the global session fields and the connection string. SessionFixture, made anew
 * in each test, supplies the settings file, fake windows and a MemoryServer; userByPassword
 * teaches that server one password lookup and one year command. Tests set the globals, the store
 * and the window fields before a call, then read globals, window fields and server counters after
 * it. PasswortVerschleiern and istNumerisch are also checked on their own.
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
    // Only the pair geheim and 1 returns the single row M}L; every other pair gives no rows.
    server.queries.insert("QN.ParPersEdv.UserViaPasswort", [](const QVariantList& args) {
        if (args.value(0).toString() == QLatin1String("geheim") &&
            args.value(1).toString() == QLatin1String("1"))
            return MemoryServer::Rows{{QStringLiteral("M}L")}};
        return MemoryServer::Rows{};
    });
    // Any command starting with S P0= answers 2026, which later shows up as global.gWJ; every
    // other command answers empty.
    server.xecute = [](const QString& c) {
        return c.startsWith(QLatin1String("S P0=")) ? QStringLiteral("2026") : QString();
    };
}

void storeProfile(const QHash<QString, QString>& values)
{
    // Keys are written under the Login group, so Passwort is read back as Login/Passwort.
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
    void profileValuesOfAnotherFormAreMissing_data();
    void profileValuesOfAnotherFormAreMissing();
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
    QTest::addColumn<bool>("used");
    QTest::addColumn<QStringList>("session"); // Firma Filiale Personal Passwort Server Port NS WJ

    QTest::newRow("four pieces") << "1 0 ABC geheim" << true
                                 << QStringList{"1",         "0",    "ABC",    "geheim",
                                                "127.0.0.1", "1973", "QUARNO", ""};
    QTest::newRow("eight pieces") << "2 3 XY pw 10.1.2.3 1980 TEST 2026" << true
                                  << QStringList{"2",        "3",    "XY",   "pw",
                                                 "10.1.2.3", "1980", "TEST", "2026"};
    QTest::newRow("two pieces") << "1 0" << true
                                << QStringList{"1", "0", "", "", "127.0.0.1", "1973", "QUARNO", ""};
    // Splitting at single blanks, the three blanks after pw leave pieces 5 and 6 empty, so they
    // take defaults, and piece 7 is NS.
    QTest::newRow("empty pieces take defaults")
        << "1 0 AB pw   NS" << true
        << QStringList{"1", "0", "AB", "pw", "127.0.0.1", "1973", "NS", ""};
    // Company and branch go into server commands: digits only.
    QTest::newRow("signed company") << "+1 0 A" << false << QStringList{};
    QTest::newRow("decimal branch") << "1 0.5 A" << false << QStringList{};
    QTest::newRow("company with a command") << "1,PERSONAL=\"X\" 0 A" << false << QStringList{};
    // Port 70000 and namespace Q;W fail their own checks and alone fall back to 1973 and QUARNO,
    // while the rest of the line is still used.
    QTest::newRow("port and namespace not of their form take defaults")
        << "1 0 A pw srv 70000 Q;W" << true
        << QStringList{"1", "0", "A", "pw", "srv", "1973", "QUARNO", ""};
    // ABCD and 123 make the whole line ignored, while XY and AB in other rows are taken.
    QTest::newRow("four-letter personnel code") << "1 0 ABCD geheim" << false << QStringList{};
    QTest::newRow("numeric personnel code") << "1 0 123 geheim" << false << QStringList{};
    QTest::newRow("company not numeric") << "A 0 ABC" << false << QStringList{};
    // A double blank makes the branch piece empty. An empty company or branch rejects the line,
    // whereas empty later pieces only take defaults.
    QTest::newRow("two blanks: empty branch") << "1  0 ABC" << false << QStringList{};
}

void TestProfil::commandLine()
{
    QFETCH(QString, line);
    QFETCH(bool, used);
    QFETCH(QStringList, session);

    SessionFixture f;
    userByPassword(*f.server);
    global.gKommandozeile = line;
    AnmeldedatenLesen();
    // A used line is consumed: the global is cleared, and sign-on needs neither the window nor a
    // fresh connect attempt.
    if (used) {
        QCOMPARE((QStringList{global.gFirma, global.gFiliale, global.gPersonal, global.gPasswort,
                              global.gServerIP, global.gPort, global.gNamespace, global.gWJ}),
                 session);
        QVERIFY(global.gKommandozeile.isEmpty());
        // The connection string is built as cn_iptcp:server[port]:namespace from the session
        // values.
        QCOMPARE(global.gVerbindungsString,
                 "cn_iptcp:" + session[4] + "[" + session[5] + "]:" + session[6]);
        QCOMPARE(f.windows.signOn.modalShows, 0);
        QCOMPARE(f.server->connectAttempts, 0); // sign-on follows directly
    } else {
        // Ignored as a whole: the (empty) profile is read and the window shown.
        QCOMPARE(global.gKommandozeile, line);
        // Company 1 comes from the empty profile's default, not from the rejected line.
        QCOMPARE(global.gFirma, QStringLiteral("1"));
        QCOMPARE(f.windows.signOn.modalShows, 1);
    }
}

void TestProfil::commandLineFillsWindows()
{
    SessionFixture f;
    // Lower-case abc reaches the sign-on window exactly as typed.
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

// A profile value not of its form (edited by hand) counts as missing: it never
// reaches the connection string or a server command.
void TestProfil::profileValuesOfAnotherFormAreMissing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("connection"); // Firma|Filiale|Port|Namespace read
    // Each row stores one hand-edited key next to ServerObjekt 1. A rejected value falls back to
    // its default, giving 1|0|1973|QUARNO.
    QTest::newRow("company with a command") << "Firma"
                                            << "1,PERSONAL=\"X\""
                                            << "1|0|1973|QUARNO";
    QTest::newRow("company with a letter") << "Firma"
                                           << "1a"
                                           << "1|0|1973|QUARNO";
    QTest::newRow("empty branch") << "Filiale"
                                  << ""
                                  << "1|0|1973|QUARNO";
    QTest::newRow("port out of range") << "Port"
                                       << "70000"
                                       << "1|0|1973|QUARNO";
    QTest::newRow("namespace with a bracket") << "Namespace"
                                              << "Q]X"
                                              << "1|0|1973|QUARNO";
    QTest::newRow("values of their form") << "Firma"
                                          << "12"
                                          << "12|0|1973|QUARNO";
}

void TestProfil::profileValuesOfAnotherFormAreMissing()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    SessionFixture f;
    userByPassword(*f.server);
    storeProfile({{key, value}, {"ServerObjekt", "1"}});
    ProfilLesen(true);
    QTEST(QStringList({global.gFirma, global.gFiliale, global.gPort, global.gNamespace}).join('|'),
          "connection");
    // The injected PERSONAL="X" text must not appear in any command the server received.
    QVERIFY(!f.server->commands.join('\n').contains("PERSONAL=\"X\""));
}

void TestProfil::firstStartWithEmptyProfile()
{
    SessionFixture f;
    userByPassword(*f.server);
    AnmeldedatenLesen();
    QVERIFY(global.gServerObjekt.isEmpty());
    // An empty profile leaves gServerObjekt empty and shows the sign-on window exactly once, with
    // keinDefault set.
    QVERIFY(f.windows.signOn.keinDefault);
    QCOMPARE(f.windows.signOn.modalShows, 1);
    QCOMPARE(global.gProfil, QStringLiteral("Login"));
    // 2026 is the MemoryServer's answer to the S P0= command.
    QCOMPARE(global.gWJ, QStringLiteral("2026"));
    // The window's fields were written from the defaults before it was shown...
    QCOMPARE(f.windows.server.fields["BFIRMA"], QStringLiteral("1"));
    QCOMPARE(f.windows.server.fields["BSERVERIP"], QStringLiteral("127.0.0.1"));
    QCOMPARE(f.windows.server.fields["BWJ"], QStringLiteral("2026"));
    // ...and taken back into the session after it.
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:127.0.0.1[1973]:QUARNO"));
    QVERIFY(global.gPersonal.isEmpty());
}

void TestProfil::storedPasswordWithoutUser()
{
    SessionFixture f;
    userByPassword(*f.server);
    // The stored password falsch finds no user, so the window opens with it unscrambled and no
    // personnel code is set.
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
    // The stored password geheim finds M}L, which overrides the stored Name ALT and is converted
    // to MüL, so no window is shown.
    storeProfile({{"ServerObjekt", "3"},
                  {"Server", "10.9.8.7"},
                  {"Port", "2000"},
                  {"Namespace", "NS"},
                  {"Firma", "1"},
                  {"Filiale", "4"},
                  {"Name", "ALT"},
                  {"Passwort", PasswortVerschleiern("geheim")}});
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
    // With the server-error flag set, ProfilLesen(false) keeps the typed password in the window,
    // takes the personnel code from Name and leaves gPasswort empty.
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
    global.gServerObjekt = "9";
    f.windows.server.fields["BFIRMA"] = "1";
    f.windows.server.fields["BNAMESPACE"] = "NEU";
    f.windows.signOn.password = "geheim";
    // The window's id is left untouched here, so gServerObjekt keeps 9. The window's password
    // geheim still finds MüL, and NEU goes into the connection string with the default server and
    // port.
    VerbindungsdatenUebernehmen();
    QCOMPARE(global.gServerObjekt, QStringLiteral("9")); // 255: none loaded, not taken over
    QCOMPARE(global.gPasswort, QStringLiteral("geheim"));
    QCOMPARE(global.gPersonal, QStringLiteral("MüL"));
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:127.0.0.1[1973]:NEU"));

    // Setting the id to 12 makes the next call take it over as text.
    f.windows.server.id = 12;
    VerbindungsdatenUebernehmen();
    QCOMPARE(global.gServerObjekt, QStringLiteral("12"));
}

void TestProfil::scrambleIsItsOwnInverse()
{
    QString all;
    // Every code unit from 1 up to the start of the surrogate range is scrambled twice and must
    // come back unchanged.
    for (char16_t c = 1; c < 0xD800; ++c)
        all.append(QChar(c));
    QCOMPARE(PasswortVerschleiern(PasswortVerschleiern(all)), all);
    const QString longText(10000, QLatin1Char('x'));
    // x scrambles to ~ at every one of 10000 positions, and in geheim both e become c. So the
    // scramble maps each character the same way wherever it stands.
    QCOMPARE(PasswortVerschleiern(longText), QString(10000, QLatin1Char('~')));
    QCOMPARE(PasswortVerschleiern("geheim"), QStringLiteral("acncok"));
    QCOMPARE(PasswortVerschleiern(QString()), QString());

    // What reaches the store is never the clear text, and reads back whole.
    SessionFixture f;
    // Quote, equals, semicolon and hash are included to show that the scrambled value survives the
    // settings file and reads back whole.
    storeProfile({{"Passwort", PasswortVerschleiern("geheim \"=;#")}});
    QFile ini(f.settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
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
    // istNumerisch accepts a sign, one decimal point, surrounding blanks and a leading point. It
    // rejects empty text, a lone blank, letters and a second point.
    QTest::newRow("sign") << "-3" << true;
    QTest::newRow("decimal point") << "1.5" << true;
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
    // Set just before the call and removed right after it, so later tests get the usual default.
    qputenv("DORVANEL_SERVER", "192.0.2.10");
    // The line names no server, so the server comes from DORVANEL_SERVER instead of 127.0.0.1.
    global.gKommandozeile = "1 0 ABC";
    AnmeldedatenLesen();
    qunsetenv("DORVANEL_SERVER");
    QCOMPARE(global.gServerIP, QStringLiteral("192.0.2.10"));
}

QTEST_GUILESS_MAIN(TestProfil)
#include "tst_profil.moc"
