/*
 * Checks how a failed server call is reported and how the connection use count recovers
 * afterwards. cacheFehlertext builds the message text, and CacheFehlermeldung shows that text in a
 * box and writes a trace line. mitVerbindung takes a use, runs a function and gives the use back
 * on every exit, while dbcall runs one command and sets a flag when it fails. Every test except
 * the text table builds a SessionFixture and then reads what its server, clock, windows and box
 * recorder saw. global.gVerbindungen is the shared use count the tests check after each path.
 */
#include "cachefehlermeldung.h"
#include "dbcall.h"
#include "global.h"
#include "sessionfixture.h"
#include "verbindung.h"

#include <QTest>

class TestFehlermeldung : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reportText_data();
    void reportText();
    void reportBoxTraceAndRelease();
    void useGivenBackOnEveryPath_data();
    void useGivenBackOnEveryPath();
    void reportAloneReleasesNothing();
    void dbcallReturnsOutput();
    void dbcallEmptyOutput();
    void dbcallFailure();
};

void TestFehlermeldung::reportText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("vorgang");
    // The layout under test is "Vorgang: <operation>.", a blank line, "Fehler: <number>", the
    // description, then a blank line, all joined with CRLF.
    QTest::addColumn<QString>("expected");

    QTest::newRow("usual") << 5809 << "Objekt nicht gefunden"
                           << "FMServer.Form_Load"
                           << "Vorgang: FMServer.Form_Load.\r\n\r\nFehler: 5809\r\n"
                              "Objekt nicht gefunden\r\n\r\n";
    QTest::newRow("empty operation") << 1 << "x"
                                     << ""
                                     << "Vorgang: .\r\n\r\nFehler: 1\r\nx\r\n\r\n";
    QTest::newRow("negative number") << -25 << "Verbindung verloren"
                                     << "a"
                                     << "Vorgang: a.\r\n\r\nFehler: -25\r\nVerbindung verloren"
                                        "\r\n\r\n";
    // Nothing stands between the CRLF that ends the number line and the two closing ones, so three
    // CRLF pairs follow the number.
    QTest::newRow("empty description") << 7 << ""
                                       << "a"
                                       << "Vorgang: a.\r\n\r\nFehler: 7\r\n\r\n\r\n";
}

void TestFehlermeldung::reportText()
{
    QFETCH(int, number);
    QFETCH(QString, description);
    QFETCH(QString, vorgang);
    QFETCH(QString, expected);
    QCOMPARE(cacheFehlertext(DbError(number, description), vorgang), expected);
}

void TestFehlermeldung::reportBoxTraceAndRelease()
{
    SessionFixture f;
    // The clock is fixed so the trace line's timestamp, written day, month, two-digit year, then
    // hours, minutes and seconds, can be compared exactly.
    f.clock.setNow(QDateTime(QDate(2009, 2, 3), QTime(14, 5, 7)));
    // Inside the function the use is already taken (count 1) and the busy pointer is on, so the
    // checks after the throw show that the error path gives back the use and the pointer and
    // switches the server window's lock back on.
    const bool ok = mitVerbindung("cacheapi.user_anmeld Abteilungsermittlung", [&] {
        QCOMPARE(global.gVerbindungen, 1);
        f.windows.setBusyPointer(true);
        throw DbError(-3, "kaputt");
    });

    // A DbError thrown inside the function is not passed on: mitVerbindung reports it and returns
    // false.
    QVERIFY(!ok);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Caché Zugriffsfehler"));
    QCOMPARE(f.boxes.shown[0].icon, Msg::Icon::Warning);
    QCOMPARE(f.boxes.shown[0].buttons, Msg::Buttons::Ok);
    QCOMPARE(f.boxes.shown[0].text,
             QStringLiteral("Vorgang: cacheapi.user_anmeld Abteilungsermittlung.\r\n\r\n"
                            "Fehler: -3\r\nkaputt\r\n\r\n"));
    QCOMPARE(f.traceLines(),
             QStringList{"\"03.02.09 14:05:07.27;cacheapi.CacheFehlermeldung;cacheapi.user_anmeld "
                         "Abteilungsermittlung;Fehler #-3 kaputt;0\""});
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(!f.windows.busy);
    QVERIFY(f.windows.server.lock);
}

void TestFehlermeldung::useGivenBackOnEveryPath_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("reported");
    QTest::newRow("success") << "" << false;
    QTest::newRow("server error") << "server" << true;
    QTest::newRow("other error passes on") << "other" << false;
    QTest::newRow("context command refused while connecting") << "connect" << true;
}

void TestFehlermeldung::useGivenBackOnEveryPath()
{
    QFETCH(QString, failure);
    SessionFixture f;
    // In the connect case the server refuses the context command, which starts with "S FIRMA", so
    // the failure comes from connecting inside mitVerbindung rather than from the function.
    if (failure == "connect")
        f.server->xecute = [](const QString& c) -> QString {
            if (c.startsWith("S FIRMA"))
                throw DbError(11, "<UNDEFINED>");
            return {};
        };
    global.gVerbindungen = 2; // uses of other routines stay theirs
    bool passedOn = false;
    // Only the non-DbError case is expected to reach this catch; server errors are reported inside
    // mitVerbindung and not rethrown.
    try {
        mitVerbindung("Vorgang", [&] {
            if (failure == "server")
                throw DbError(8, "weg");
            if (failure == "other")
                throw std::runtime_error("anders");
        });
    } catch (const std::runtime_error&) {
        passedOn = true;
    }
    QCOMPARE(passedOn, failure == "other");
    // Every path, including the exception that passes through, ends with the count back at the 2
    // set above.
    QCOMPARE(global.gVerbindungen, 2);
    QTEST(f.boxes.shown.size() == 1, "reported");
    if (failure == "connect") // a connection without its context is dropped
        QVERIFY(!f.server->connected);
}

void TestFehlermeldung::reportAloneReleasesNothing()
{
    SessionFixture f;
    const DbError e(1, "x");
    // Called directly, the report shows a box each time but leaves the use count at 0.
    CacheFehlermeldung(e, "a");
    CacheFehlermeldung(e, "a");
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(f.boxes.shown.size(), 2);
}

void TestFehlermeldung::dbcallReturnsOutput()
{
    SessionFixture f;
    f.server->xecute = [](const QString& c) {
        return c.startsWith("S P0") ? QStringLiteral("2026") : QString();
    };
    bool failed = false;
    // The server answers any command starting with "S P0" with a value, and dbcall returns what
    // the server wrote.
    const QString out = dbcall(R"(S P0=$P(^FA(0),"`",2) W P0)", failed);
    QCOMPARE(out, QStringLiteral("2026"));
    QVERIFY(!failed);
    QCOMPARE(f.server->commands.last(), QStringLiteral(R"(S P0=$P(^FA(0),"`",2) W P0)"));
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(f.server->closes, 2); // the connect's object and dbcall's
    QVERIFY(f.boxes.shown.isEmpty());
}

void TestFehlermeldung::dbcallEmptyOutput()
{
    SessionFixture f;
    bool failed = false;
    // An empty answer counts as success: an empty string comes back and the flag stays false.
    QCOMPARE(dbcall("D ^%XTT", failed), QString());
    QVERIFY(!failed);
}

void TestFehlermeldung::dbcallFailure()
{
    SessionFixture f;
    f.server->xecute = [](const QString& c) -> QString {
        if (c == QLatin1String("W X"))
            throw DbError(8, "<UNDEFINED>");
        return {};
    };
    bool failed = false;
    QCOMPARE(dbcall("W X", failed), QString());
    QVERIFY(failed);
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Caché Zugriffsfehler"));
    // The operation text names dbcall together with the command, and the use count is back at 0
    // after the report.
    QCOMPARE(f.boxes.shown[0].text,
             QStringLiteral("Vorgang: cacheapi.dbcall Ungültige Anfrage! Kein Ergebnis gefunden"
                            "\r\n\r\nDBCall Aufruf von QN.Windwos Xecute W X.\r\n\r\n"
                            "Fehler: 8\r\n<UNDEFINED>\r\n\r\n"));
    QCOMPARE(global.gVerbindungen, 0);

    // The flag is never set back by a later success.
    dbcall("D ^%XTT", failed);
    QVERIFY(failed);
}

QTEST_GUILESS_MAIN(TestFehlermeldung)
#include "tst_fehlermeldung.moc"
