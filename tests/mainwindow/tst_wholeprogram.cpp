// The main window together with the real sign-on and server list windows:
// every way out asks before unsaved rows go, an error from any handler is
// shown and the program goes on, and signing on again renews the main window.
#include "mainwindowfixture.h"

#include "ende.h"
#include "findchild.h"
#include "fmpass.h"
#include "fmserver.h"
#include "global.h"
#include "modaldriver.h"
#include "signonwindows.h"
#include "verbindung.h"
#include "windowregistry.h"

#include "listgrid.h"

#include <QAction>
#include <QCloseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace
{
// Every way out of the program says that it ends.
const QString kVerwerfen =
    QStringLiteral("Es gibt nicht gespeicherte Zuordnungen. Verwerfen und das Programm beenden?");

// A main window with one unsaved assignment, and the sign-on windows.
struct Programm {
    Programm()
    {
        registerSignOnWindows();
        f.server.queries.insert("QN.KassaSW.ConnStrg", [](const QVariantList&) {
            return MemoryServer::Rows{{"1", "Zentrale"}};
        });
        f.server.add("QN.KassaSW", "1",
                     {{"sys_ID", 1},
                      {"Firma", "1"},
                      {"FIL", "0"},
                      {"ip", "127.0.0.1"},
                      {"PORT", "1973"},
                      {"NAMESPACE", "QUARNO"},
                      {"Type", 0}});
        w = f.start();
        f.search();
        f.assign(0, 1);
    }
    FMPass* pass() { return WindowRegistry::instance().window<FMPass>("FMPass"); }
    bool unsaved() const { return f.documents()->rowTag(0) == QLatin1String("K1"); }
    template <typename T> T* child(QWidget* window, const char* name)
    {
        return findChildOrFail<T>(window, QLatin1String(name));
    }

    MainWindowFixture f;
    FMStart* w = nullptr;
};

void schliessfeld(QWidget* window)
{
    QCloseEvent closeBox;
    QSpontaneKeyEvent::setSpontaneous(&closeBox);
    QApplication::instance()->notify(window, &closeBox);
}
} // namespace

class TestWholeProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyWayOutAsks_data();
    void everyWayOutAsks();
    void endingCreatesNoWindowAndConnectsNowhere();
    void truckListAlwaysHasItsEmptyRow();
    void signOnIntoAnotherCompany_data();
    void signOnIntoAnotherCompany();
    void errorFromEveryHandler_data();
    void errorFromEveryHandler();
    void signOnNoLongerTaken_data();
    void signOnNoLongerTaken();
    void serverDown_data();
    void serverDown();
};

void TestWholeProgram::everyWayOutAsks_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("discard");
    for (const char* way : {"Abbruch", "Esc", "close box of the sign-on window", "Beenden",
                            "close box of the main window"}) {
        QTest::addRow("%s, Nein", way) << QString::fromLatin1(way) << false;
        QTest::addRow("%s, Ja", way) << QString::fromLatin1(way) << true;
    }
}

void TestWholeProgram::everyWayOutAsks()
{
    QFETCH(QString, way);
    QFETCH(bool, discard);
    Programm p;
    p.child<QAction>(p.w, "mLogin")->trigger();
    FMPass* pass = p.pass();
    QVERIFY(pass->isVisible());
    p.f.session.boxes.answers = {discard ? Msg::Answer::Yes : Msg::Answer::No};

    const auto leave = [&] {
        if (way == "Abbruch")
            p.child<QPushButton>(pass, "BUAusst")->click();
        else if (way == "Esc")
            QTest::keyClick(pass, Qt::Key_Escape);
        else if (way == "close box of the sign-on window")
            schliessfeld(pass);
        else if (way == "Beenden")
            p.child<QAction>(p.w, "Beenden")->trigger();
        else
            schliessfeld(p.w);
    };
    if (discard)
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, leave());
    else
        leave();

    QCOMPARE(p.f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = p.f.session.boxes.shown.first();
    QCOMPARE(box.text, kVerwerfen);
    QCOMPARE(box.defaultAnswer, Msg::Answer::No); // Enter keeps the work
    QCOMPARE(p.f.session.processEnd.ends, discard ? 1 : 0);
    if (!discard) {
        QVERIFY(p.unsaved());
        QVERIFY(p.w->isVisible());
        QVERIFY(WindowRegistry::instance().loaded("FMStart"));
    }
}

// With the server gone, leaving from the sign-on window ends at once: no
// server list is created, no connect is tried, nothing waits.
void TestWholeProgram::endingCreatesNoWindowAndConnectsNowhere()
{
    Programm p;
    p.f.session.boxes.answers = {Msg::Answer::Yes};
    p.child<QAction>(p.w, "mLogin")->trigger();
    FMPass* pass = p.pass();
    p.f.server.connected = false;
    p.f.server.reachable = false;
    const int attempts = p.f.server.connectAttempts;
    QVERIFY(!WindowRegistry::instance().loaded("FMServer"));

    QVERIFY_THROWS_EXCEPTION(ProgramEnded, QTest::keyClick(pass, Qt::Key_Escape));
    QCOMPARE(p.f.server.connectAttempts, attempts);
    QCOMPARE(p.f.session.clock.waitedMs, 0);
    QCOMPARE(p.f.session.boxes.shown.size(), 1); // the discard question only
    QVERIFY(p.f.session.traceLines().filter("FMServer.").isEmpty());
}

// The row that removes a truck is there even when the trucks cannot be read
// at start-up; the next "Suchen" reads them.
void TestWholeProgram::truckListAlwaysHasItsEmptyRow()
{
    MainWindowFixture f;
    f.server.queries.insert("Auftrag.Lkw.ParLkw", [](const QVariantList&) -> MemoryServer::Rows {
        throw DbError(10, "kaputt");
    });
    f.start();
    QCOMPARE(rowTags(f.trucks()), QStringList{"L"});
    QCOMPARE(f.session.boxes.shown.size(), 1);

    f.server.queries.insert("Auftrag.Lkw.ParLkw",
                            [&f](const QVariantList&) { return f.truckRows; });
    f.search();
    QCOMPARE(rowTags(f.trucks()), (QStringList{"L", "K1", "K2"}));
    QCOMPARE(f.documents()->rowCount(), 3);
    // Read once more only: a later "Suchen" leaves the trucks alone.
    f.search();
    QCOMPARE(f.calls("Auftrag.Lkw.ParLkw").size(), 2);
}

void TestWholeProgram::signOnIntoAnotherCompany_data()
{
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("filiale");
    QTest::newRow("same company and branch") << "1"
                                             << "0";
    QTest::newRow("another company") << "2"
                                     << "0";
    QTest::newRow("another branch") << "1"
                                    << "3";
}

// After a sign-on the caption names the session's company, branch and user;
// lists of another company or branch go, and its trucks are read.
void TestWholeProgram::signOnIntoAnotherCompany()
{
    QFETCH(QString, firma);
    QFETCH(QString, filiale);
    Programm p;
    const int truckReads = p.f.calls("Auftrag.Lkw.ParLkw").size();
    global.gFirma = firma;
    global.gFiliale = filiale;
    global.gBenutzerInfo = "XY|Xaver Y";
    p.w->neuAngemeldet();

    QCOMPARE(p.w->windowTitle(), "QUARNO LKW-Zuordnung              Firma: " + firma +
                                     "     Filiale: " + filiale + "     Benutzer: Xaver Y");
    const bool andere = firma != "1" || filiale != "0";
    QCOMPARE(p.f.documents()->rowCount(), andere ? 0 : 3);
    QCOMPARE(p.unsaved(), !andere);
    QCOMPARE(p.f.calls("Auftrag.Lkw.ParLkw").size(), truckReads + (andere ? 1 : 0));
    if (andere)
        QCOMPARE(p.f.calls("Auftrag.Lkw.ParLkw").last(), QVariantList{firma});
}

void TestWholeProgram::errorFromEveryHandler_data()
{
    QTest::addColumn<QString>("handler");
    for (const char* h :
         {"Suchen", "Speichern", "Login Anmelden", "Login Server", "Serverliste Eintrag",
          "Serverliste Aendern", "Serverliste Lock", "Hilfe"})
        QTest::newRow(h) << QString::fromLatin1(h);
}

// Every server call fails: whichever handler runs, the user gets a German box,
// the program goes on, the uses of the connection are back where they were and
// the unsaved row is still marked.
void TestWholeProgram::errorFromEveryHandler()
{
    QFETCH(QString, handler);
    Programm p;
    WindowRegistry::instance().add("frmAbout", [] { return new QDialog; });
    FMServer* server = WindowRegistry::instance().window<FMServer>("FMServer");
    FMPass* pass = p.pass();
    global.gVerbindungen = 0;
    p.f.server.failing = true;
    p.f.session.boxes.answers = {Msg::Answer::Yes, Msg::Answer::Yes, Msg::Answer::Yes};
    // A modal server list goes again as soon as it is shown.
    ModalDriver zurueck([server] {
        if (server->isVisible())
            server->hide();
        return false;
    });

    if (handler == "Suchen") {
        p.f.session.boxes.answers = {Msg::Answer::No};
        p.f.search();
    } else if (handler == "Speichern") {
        p.f.button("BUSpeich")->click();
    } else if (handler == "Login Anmelden") {
        p.child<QAction>(p.w, "mLogin")->trigger();
        p.child<QPushButton>(pass, "BUSpeich")->click();
    } else if (handler == "Login Server") {
        p.child<QAction>(p.w, "mLogin")->trigger();
        p.child<QPushButton>(pass, "cmdServer")->click();
    } else if (handler == "Serverliste Eintrag") {
        findChildOrFail<ListGrid>(server, "ctList")->setSelectedIndex(0);
        server->ctList_Click();
    } else if (handler == "Serverliste Aendern") {
        QPushButton* aendern = p.child<QPushButton>(server, "BUEdit");
        aendern->click(); // editing allowed
        aendern->click(); // save
    } else if (handler == "Serverliste Lock") {
        server->setLockEnabled(true);
        p.f.session.clock.advance(60000);
    } else {
        p.child<QAction>(p.w, "HilfeUeber")->trigger();
    }

    QCOMPARE(p.f.session.processEnd.ends, 0);
    QCOMPARE(global.gVerbindungen, 0);
    QVERIFY(p.unsaved());
    QVERIFY(p.w->isVisible());
    for (const MessageBoxRequest& box : p.f.session.boxes.shown) {
        const QStringList german{"QUARNO LKW-Zuordnung", "Caché Zugriffsfehler",
                                 "Anmeldung an Caché", "Anmeldung an Caché."};
        QVERIFY2(german.contains(box.title), qPrintable(box.title + ": " + box.text));
    }
    // The list shown was loaded before, and the timer and the about box need no server.
    if (handler != "Login Server" && handler != "Serverliste Lock" && handler != "Hilfe")
        QVERIFY(!p.f.session.boxes.shown.isEmpty());
}

void TestWholeProgram::signOnNoLongerTaken_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<bool>("reconnect"); // else the server took the connection's sign-on off
    for (const char* h : {"Suchen", "Speichern", "Verlauf"}) {
        QTest::addRow("%s, refused on reconnect", h) << QString::fromLatin1(h) << true;
        QTest::addRow("%s, taken off", h) << QString::fromLatin1(h) << false;
    }
}

// The connection was dropped and the server refuses the sign-on the connector
// repeats (the user was deactivated meanwhile): the connect succeeds, the
// user hears in one German box that the sign-on is no longer valid and gets
// the sign-on window; the unsaved row stays marked and nothing ends.
void TestWholeProgram::signOnNoLongerTaken()
{
    QFETCH(QString, handler);
    QFETCH(bool, reconnect);
    Programm p;
    if (reconnect) {
        p.f.server.connected = false;
        p.f.server.refuseRepeatedSignOn = true;
    } else {
        p.f.server.signedOn = false;
    }
    const int attempts = p.f.server.connectAttempts;
    // A sign-on the server took off unseen shows at the request, after the
    // question about the unsaved row; the row stays all the same.
    const bool frage = handler == "Suchen" && !reconnect;
    const auto run = [&] {
        if (handler == "Suchen") {
            p.f.session.boxes.answers = {Msg::Answer::Yes};
            p.f.search();
        } else if (handler == "Speichern") {
            p.f.button("BUSpeich")->click();
        } else {
            p.f.documents()->setSelectedIndex(0);
            p.child<QAction>(p.w, "mVerlauf")->trigger();
        }
    };
    run();

    QCOMPARE(p.f.server.connectAttempts, attempts + (reconnect ? 1 : 0));
    QVERIFY(istVerbunden(global.gFactory));
    QCOMPARE(p.f.session.boxes.shown.size(), frage ? 2 : 1);
    const MessageBoxRequest box = p.f.session.boxes.shown.last();
    QCOMPARE(box.title, QStringLiteral("Anmeldung an Caché"));
    QCOMPARE(box.icon, Msg::Icon::Warning);
    QVERIFY2(box.text.startsWith("Die Anmeldung ist nicht mehr gültig"), qPrintable(box.text));
    QVERIFY(p.pass()->isVisible());
    QVERIFY(p.unsaved());
    QVERIFY(!global.gAngemeldet);
    QCOMPARE(p.f.session.processEnd.ends, 0);
    QCOMPARE(p.f.session.clock.waitedMs, 0);
    // Asked again, the same, never the server's raw error.
    run();
    QCOMPARE(p.f.session.boxes.shown.size(), frage ? 4 : 2);
    QCOMPARE(p.f.session.boxes.shown.last().text, box.text);
    QVERIFY(p.unsaved());
}

void TestWholeProgram::serverDown_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("said"); // what the box says beyond the unreachable server
    QTest::newRow("Speichern") << "Speichern"
                               << "Die markierten Zuordnungen sind nicht gespeichert und bleiben "
                                  "in der Liste";
    QTest::newRow("Suchen") << "Suchen"
                            << "";
}

// Signed on, the server is gone: the request fails in one German box saying
// the server cannot be reached (and, for a save, that the rows stay unsaved);
// no series of attempts, no server list, no question, no program end.
void TestWholeProgram::serverDown()
{
    QFETCH(QString, handler);
    QFETCH(QString, said);
    Programm p;
    p.f.server.connected = false;
    p.f.server.reachable = false;
    const int attempts = p.f.server.connectAttempts;
    if (handler == "Speichern")
        p.f.button("BUSpeich")->click();
    else
        p.f.search();

    QCOMPARE(p.f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = p.f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QVERIFY2(box.text.contains("Der Server ist nicht erreichbar"), qPrintable(box.text));
    QVERIFY2(box.text.contains(said), qPrintable(box.text));
    QCOMPARE(p.f.server.connectAttempts, attempts + 1);
    QCOMPARE(p.f.session.clock.waitedMs, 0);
    QVERIFY(!WindowRegistry::instance().loaded("FMServer") ||
            !WindowRegistry::instance().loaded("FMServer")->isVisible());
    QCOMPARE(p.f.session.processEnd.ends, 0);
    QVERIFY(p.unsaved());
    QVERIFY(p.w->isVisible());

    // Back again, the next "Speichern" saves the row.
    p.f.server.reachable = true;
    p.f.button("BUSpeich")->click();
    QVERIFY(!p.unsaved());
    QCOMPARE(p.f.session.boxes.shown.size(), 1);
}

QTEST_MAIN(TestWholeProgram)
#include "tst_wholeprogram.moc"
