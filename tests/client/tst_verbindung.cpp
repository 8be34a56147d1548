/*
 * Tests how the client connects to the server and counts its uses of the connection. Verbinden
 * runs a series of connect attempts with waits on the fixture's clock and sends the context
 * command built by kontextBefehl. After a failed series it shows the server window, and after a
 * second failed series it ends the program. VerbindenAngemeldet makes one attempt for a signed-on
 * session and reports a failure as a DbError. VerbindungOeffnen and VerbindungFreigeben raise and
 * lower global.gVerbindungen and switch the busy pointer and the server window's lock, while
 * VerbindungTrennen, ObjektSchliessen and Warten are checked on their own.
 */
#include "global.h"
#include "profil.h"
#include "sessionfixture.h"
#include "verbindung.h"

#include <QTest>

class TestVerbindung : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connectsAndSendsContext();
    void contextCommandTakesOnlyCheckedValues_data();
    void contextCommandTakesOnlyCheckedValues();
    void openConnectionIsKept();
    void answersAtThirdAttempt();
    void neverAnswers();
    void refusedNamespaceIsNoUnreachableServer();
    void requestOfTheSignedOnSession_data();
    void requestOfTheSignedOnSession();
    void secondSeriesUsesChangedConnectionString();
    void dauerhaftRetriesWithoutMessage();
    void reentryDuringWaitStartsNoSecondSeries();
    void unknownFactoryGoesToCaller();
    void useCounting();
    void trennenWithOpenUses();
    void trennenWithoutObject();
    void objektSchliessen();
    void warten();
    void wartenAtMidnight();
};

void TestVerbindung::connectsAndSendsContext()
{
    SessionFixture f;
    // Company, branch and personnel code are set directly because Verbinden builds the context
    // command from these globals.
    global.gFirma = "1";
    global.gFiliale = "0";
    global.gPersonal = "ABC";
    Verbinden(false);
    QVERIFY(global.gFactory && global.gFactory->IsConnected());
    QCOMPARE(f.server->connectStrings, QStringList{"cn_iptcp:127.0.0.1[1973]:QUARNO"});
    // The context command comes first, followed by one further command; since the first attempt
    // answers, the clock never waits.
    QCOMPARE(f.server->commands, (QStringList{"S FIRMA=1,FIL=0,PERSONAL=\"ABC\"", "D ^%XTT"}));
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.clock.waitedMs, 0);
}

// Only values of their form reach the server's command: company and branch as
// digits, the personnel code as a string literal with its quotes doubled.
// Company or branch of another form connect nowhere.
void TestVerbindung::contextCommandTakesOnlyCheckedValues_data()
{
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("filiale");
    QTest::addColumn<QString>("personal");
    QTest::addColumn<QString>("command"); // empty: no connect, nothing sent
    QTest::newRow("usual") << "1"
                           << "0"
                           << "ABC"
                           << "S FIRMA=1,FIL=0,PERSONAL=\"ABC\"";
    QTest::newRow("quote in the personnel code") << "1"
                                                 << "0"
                                                 << "A\"B"
                                                 << "S FIRMA=1,FIL=0,PERSONAL=\"A\"\"B\"";
    QTest::newRow("company with a command") << "1,PERSONAL=\"X\""
                                            << "0"
                                            << "ABC"
                                            << "";
    QTest::newRow("company with a letter") << "1a"
                                           << "0"
                                           << "ABC"
                                           << "";
    QTest::newRow("empty branch") << "1"
                                  << ""
                                  << "ABC"
                                  << "";
}

void TestVerbindung::contextCommandTakesOnlyCheckedValues()
{
    QFETCH(QString, firma);
    QFETCH(QString, filiale);
    QFETCH(QString, personal);
    QFETCH(QString, command);
    SessionFixture f;
    global.gFirma = firma;
    global.gFiliale = filiale;
    global.gPersonal = personal;
    if (command.isEmpty()) {
        // Refused values stop Verbinden before any connect: no attempt, no command, no box and no
        // wait.
        Verbinden(false);
        QCOMPARE(f.server->connectAttempts, 0);
        QVERIFY(f.server->commands.isEmpty());
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(f.clock.waitedMs, 0);
        // The one routine that builds the command refuses them as well.
        QVERIFY_THROWS_EXCEPTION(DbError, kontextBefehl());
        return;
    }
    Verbinden(false);
    QCOMPARE(f.server->commands.value(0), command);
}

void TestVerbindung::openConnectionIsKept()
{
    SessionFixture f;
    Verbinden(false);
    const DbConnectionPtr first = global.gFactory;
    // A second call while connected keeps the same factory: only one object is created, and the
    // context command is not sent again, so two commands in all.
    Verbinden(false);
    QCOMPARE(global.gFactory, first);
    QCOMPARE(f.server->objectsCreated, 1);
    QCOMPARE(f.server->commands.size(), 2);
}

void TestVerbindung::answersAtThirdAttempt()
{
    SessionFixture f;
    // Two failed connects then a success make three attempts with a wait of 10000 ms before each
    // retry, 20000 ms in all, and no window or box.
    f.server->failConnects = 2;
    Verbinden(false);
    QVERIFY(global.gFactory->IsConnected());
    QCOMPARE(f.server->connectAttempts, 3);
    QCOMPARE(f.server->objectsCreated, 3); // a new object per attempt
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.clock.waitedMs, 20000);
    QCOMPARE(f.windows.server.modalShows, 0);
}

void TestVerbindung::neverAnswers()
{
    SessionFixture f;
    // The first series of three attempts ends with the warning box and the server window; the
    // second series fails too, the critical box follows, the sign-on window is cancelled and the
    // program end is thrown as ProgramEnded.
    f.server->reachable = false;
    global.gBenutzerInfo = "ABC|Anna";
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, Verbinden(false));

    QCOMPARE(f.server->connectAttempts, 6);
    QCOMPARE(f.boxes.shown.size(), 2);
    const MessageBoxRequest first = f.boxes.shown.at(0);
    QCOMPARE(first.title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(first.text, QStringLiteral("Server nach 3 Versuchen nicht erreichbar!\r\n"
                                        "Bitte Kontrollieren Sie die Verbindungsdaten"));
    QCOMPARE(first.icon, Msg::Icon::Warning);
    const MessageBoxRequest second = f.boxes.shown.at(1);
    QCOMPARE(second.title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(second.text, QStringLiteral("Der Server ist nicht erreichbar!\r\nBitte Versuchen Sie "
                                         "die Anmeldung zu einem späteren Zeitpunk noch ein mal."));
    QCOMPARE(second.icon, Msg::Icon::Critical);
    QCOMPARE(f.windows.server.modalShows, 1);
    QCOMPARE(f.windows.server.hides, 1);
    QCOMPARE(f.windows.signOn.cancels, 1);
    QCOMPARE(f.processEnd.ends, 1);
    // gBenutzerInfo, set above, is cleared on the way out.
    QVERIFY(global.gBenutzerInfo.isEmpty());
    // Two waits in each series; none between the server window and the next attempt.
    QCOMPARE(f.clock.waitedMs, 40000);
}

// A server that answers that it has no such namespace is reached: no series
// of attempts, no server list, no program end, but its own message at once.
// The same data are not tried again; other data are.
void TestVerbindung::refusedNamespaceIsNoUnreachableServer()
{
    SessionFixture f;
    f.server->unknownNamespace = "QUARNO";
    Verbinden(false);

    // A refused namespace takes one attempt with no waits and no server window, and the refusal
    // text both starts the box and stays in verbindungsdatenFehler.
    QVERIFY(!istVerbunden(global.gFactory));
    QCOMPARE(f.server->connectAttempts, 1);
    QCOMPARE(f.clock.waitedMs, 0);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(f.boxes.shown[0].icon, Msg::Icon::Warning);
    QVERIFY2(f.boxes.shown[0].text.startsWith("Namespace \"QUARNO\" existiert nicht\r\n"),
             qPrintable(f.boxes.shown[0].text));
    QCOMPARE(f.windows.server.modalShows, 0);
    QCOMPARE(f.processEnd.ends, 0);
    QCOMPARE(verbindungsdatenFehler(), QStringLiteral("Namespace \"QUARNO\" existiert nicht"));

    // Calling again with unchanged data neither connects nor shows a second box.
    Verbinden(false);
    QCOMPARE(f.server->connectAttempts, 1);
    QCOMPARE(f.boxes.shown.size(), 1);

    global.gNamespace = "LAGER";
    // Rebuilding the connection string for a new namespace clears the stored error, so the next
    // Verbinden connects with a second attempt.
    VerbindungsStringBauen();
    QVERIFY(verbindungsdatenFehler().isEmpty());
    Verbinden(false);
    QVERIFY(istVerbunden(global.gFactory));
    QCOMPARE(f.server->connectAttempts, 2);
}

void TestVerbindung::requestOfTheSignedOnSession_data()
{
    QTest::addColumn<QString>("server"); // as the request finds it
    QTest::addColumn<int>("error");      // thrown; 0: connected
    QTest::addColumn<QString>("text");   // the start of the error's text
    QTest::newRow("connected") << "connected" << 0 << "";
    QTest::newRow("dropped, reconnects") << "dropped" << 0 << "";
    QTest::newRow("unreachable") << "unreachable" << int(DbErrors::NotConnected)
                                 << "Der Server ist nicht erreichbar";
    QTest::newRow("sign-on refused on reconnect")
        << "refuses the sign-on" << 16 << "Der Server nimmt die Anmeldung nicht mehr an";
    QTest::newRow("namespace gone")
        << "no namespace" << int(DbErrors::InvalidValue) << "Namespace \"QUARNO\" existiert nicht";
}

// A request of the main window connects once: a server out of reach is an
// error of that request, never a series of attempts that ends the program;
// a server that no longer takes the sign-on says so as error 16.
void TestVerbindung::requestOfTheSignedOnSession()
{
    QFETCH(QString, server);
    QFETCH(int, error);
    QFETCH(QString, text);
    SessionFixture f;
    f.server->signedOn = true;
    Verbinden(false);
    QVERIFY(istVerbunden(global.gFactory));
    // Counting attempts from here shows that VerbindenAngemeldet adds one attempt when the
    // connection is down and none when it is up.
    const int attempts = f.server->connectAttempts;
    if (server != "connected")
        VerbindungTrennen();
    if (server == "unreachable")
        f.server->reachable = false;
    else if (server == "refuses the sign-on")
        f.server->refuseRepeatedSignOn = true;
    else if (server == "no namespace")
        f.server->unknownNamespace = "QUARNO";

    int thrown = 0;
    QString said;
    try {
        VerbindenAngemeldet();
    } catch (const DbError& e) {
        thrown = e.number();
        said = e.description();
    }
    QCOMPARE(thrown, error);
    // For error 0 the message must be empty; otherwise it must start with the expected text.
    QVERIFY2(text.isEmpty() ? said.isEmpty() : said.startsWith(text), qPrintable(said));
    QCOMPARE(f.server->connectAttempts, attempts + (server == "connected" ? 0 : 1));
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.clock.waitedMs, 0);
    QCOMPARE(f.windows.server.modalShows, 0);
    QCOMPARE(f.processEnd.ends, 0);
}

void TestVerbindung::secondSeriesUsesChangedConnectionString()
{
    SessionFixture f;
    f.server->failConnects = 3;
    // The server window, shown after the first three attempts fail, changes the connection string,
    // and the fourth attempt uses the new string and succeeds.
    f.windows.server.onShowModal = [] {
        global.gVerbindungsString = QStringLiteral("cn_iptcp:10.0.0.9[1973]:QUARNO");
    };
    Verbinden(false);
    QCOMPARE(f.server->connectAttempts, 4);
    QCOMPARE(f.server->connectStrings.last(), QStringLiteral("cn_iptcp:10.0.0.9[1973]:QUARNO"));
    QCOMPARE(f.boxes.shown.size(), 1);
    // Only the two waits of the first series are counted, so no wait comes between the server
    // window and the fourth attempt.
    QCOMPARE(f.clock.waitedMs, 20000);
}

void TestVerbindung::dauerhaftRetriesWithoutMessage()
{
    SessionFixture f;
    f.server->failConnects = 7;
    // With true, Verbinden keeps retrying past a series of three without a box or window: seven
    // failures, then the eighth attempt succeeds.
    Verbinden(true);
    QVERIFY(global.gFactory->IsConnected());
    QCOMPARE(f.server->connectAttempts, 8);
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.windows.server.modalShows, 0);
}

// A timer that reaches the server while a series of attempts waits must not
// start a series of its own inside it.
void TestVerbindung::reentryDuringWaitStartsNoSecondSeries()
{
    SessionFixture f;
    f.server->failConnects = 2;
    // The timer is created without a parent, so the test deletes it after Verbinden returns.
    ClockTimer* t = f.clock.createTimer(nullptr);
    t->setInterval(1000);
    int inner = 0;
    // The handler switches the timer off before calling Verbinden, so it runs once, and the nested
    // call adds no attempts: three in all for two failures and a success.
    QObject::connect(t, &ClockTimer::timeout, [&] {
        t->setEnabled(false);
        ++inner;
        Verbinden(false);
    });
    t->setEnabled(true);
    Verbinden(false);
    delete t;
    QCOMPARE(inner, 1);
    QCOMPARE(f.server->connectAttempts, 3);
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestVerbindung::unknownFactoryGoesToCaller()
{
    SessionFixture f;
    // With the registered factory removed, Verbinden throws a DbError of number UnknownFactory
    // whose text names the factory.
    DbConnectionRegistry::remove(kConnectionProgId);
    try {
        Verbinden(false);
        QFAIL("no error");
    } catch (const DbError& e) {
        QCOMPARE(e.number(), DbErrors::UnknownFactory);
        QVERIFY(e.description().contains(QStringLiteral("CacheObject.Factory")));
    }
}

void TestVerbindung::useCounting()
{
    SessionFixture f;
    // The first use switches the busy pointer on and turns the server window's lock off once.
    VerbindungOeffnen(true, false);
    QCOMPARE(global.gVerbindungen, 1);
    QVERIFY(f.windows.busy);
    QVERIFY(f.windows.serverCreated); // reaching Lock creates the server window
    QCOMPARE(f.windows.server.lockSwitches, QList<bool>{false});
    // A second open and a release with false leave one use and the lock still off; the release
    // with true then brings the count to 0, ends the busy pointer and turns the lock back on.
    VerbindungOeffnen(false, false);
    VerbindungFreigeben(false);
    QCOMPARE(global.gVerbindungen, 1);
    QVERIFY(!f.windows.server.lock);
    VerbindungFreigeben(true);
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(!f.windows.busy);
    QVERIFY(f.windows.server.lock);
    QCOMPARE(f.server->objectsCreated, 1);
}

void TestVerbindung::trennenWithOpenUses()
{
    SessionFixture f;
    VerbindungOeffnen();
    VerbindungOeffnen();
    // Disconnecting with two uses open sets the count to 0 and disconnects the factory without
    // dropping it.
    VerbindungTrennen();
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(!global.gFactory->IsConnected());
    QVERIFY(global.gFactory); // kept until the next Verbinden replaces it
    QVERIFY(!f.windows.server.lock);
    // Clears the recorded lock switches so only those of the two following releases are compared.
    f.windows.server.lockSwitches.clear();
    VerbindungFreigeben();
    VerbindungFreigeben();
    QCOMPARE(global.gVerbindungen, -2);
    QCOMPARE(f.windows.server.lockSwitches, (QList<bool>{true, true}));
}

void TestVerbindung::trennenWithoutObject()
{
    SessionFixture f;
    // Disconnecting twice with no factory leaves gFactory empty and the count at 0.
    VerbindungTrennen();
    VerbindungTrennen();
    QVERIFY(!global.gFactory);
    QCOMPARE(global.gVerbindungen, 0);
}

void TestVerbindung::objektSchliessen()
{
    SessionFixture f;
    Verbinden();
    const int before = f.server->closes;
    DbObjectPtr none;
    // ObjektSchliessen on an empty pointer closes nothing and leaves it empty; on a live object it
    // closes once and empties the reference.
    ObjektSchliessen(none);
    QVERIFY(!none);
    QCOMPARE(f.server->closes, before);

    DbObjectPtr object = global.gFactory->ClassObject("QN.Windows");
    ObjektSchliessen(object);
    QVERIFY(!object);
    QCOMPARE(f.server->closes, before + 1);

    // Closing after the connection is gone is ignored; the reference goes all the same.
    DbResultSetPtr query = global.gFactory->OpenQuery("Auftrag.Lkw", "ParLkw");
    global.gFactory->Disconnect();
    ObjektSchliessen(query);
    QVERIFY(!query);
}

void TestVerbindung::warten()
{
    SessionFixture f;
    qint32 elapsed = -1;
    Warten(1000, elapsed);
    // A call with 1000 sets elapsed to 10 and advances the clock by 10000 ms.
    QCOMPARE(elapsed, 10);
    QCOMPARE(f.clock.waitedMs, 10000);
}

void TestVerbindung::wartenAtMidnight()
{
    SessionFixture f;
    // Starting three seconds before midnight, the wait crosses into the next day and ends within
    // about 3100 ms instead of the 10000 ms the same call takes in warten.
    f.clock.setNow(QDateTime(QDate(2026, 12, 7), QTime(23, 59, 57)));
    qint32 elapsed = 0;
    Warten(1000, elapsed);
    QCOMPARE(f.clock.now().time().hour(), 0);
    QVERIFY(f.clock.waitedMs <= 3100);
}

QTEST_GUILESS_MAIN(TestVerbindung)
#include "tst_verbindung.moc"
