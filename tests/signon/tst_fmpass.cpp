#include "findchild.h"
#include "signonfixture.h"

#include "modaldriver.h"

#include "global.h"
#include "listgrid.h"
#include "profil.h"
#include "twips.h"
#include "verbindung.h"
#include "widgetmessageboxes.h"
#include "windowregistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace
{
QPushButton* knopf(QWidget* w, const char* name)
{
    return findChildOrFail<QPushButton>(w, QString::fromUtf8(name));
}

bool aktivieren(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

int anzahl(const QStringList& entries, const QString& entry)
{
    return int(entries.count(entry));
}

const QString kAktivStart = QStringLiteral("FMPass.Form_Activate;Start;;40");
const QString kAktivKein =
    QStringLiteral("FMPass.Form_Activate;Kein Standardserver festgelegt;;50");
const QString kAktivEnde = QStringLiteral("FMPass.Form_Activate;Ende;;40");
const QString kServer = QStringLiteral("FMPAss.cmdServer_Click;Start/Ende;;40");

// The entries of the activation handler and of "Server", in their order.
QStringList aktivierungen(const SignOnFixture& f)
{
    QStringList entries;
    for (const QString& e : f.trace()) {
        if (e.startsWith("FMPass.Form_Activate;") || e.startsWith("FMPAss.cmdServer_Click;"))
            entries << e;
    }
    return entries;
}
} // namespace

class TestFMPass : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controls();
    void layout_data();
    void layout();
    void focus();
    void escapeEndsProgram();
    void enterSignsOn_data();
    void enterSignsOn();
    void closeBoxVersusProgramClose_data();
    void closeBoxVersusProgramClose();
    void promptOncePerActivation();
    void defaultChosenEndsPrompting();
    void promptWithRealMessageBoxes();
    void activationSources();
    void repeatedSignOn_data();
    void repeatedSignOn();
};

void TestFMPass::controls()
{
    SignOnFixture f;
    FMPass* w = f.pass();
    QCOMPARE(dynamic_cast<FMPass*>(windows().signOnWindow()), w);
    QCOMPARE(dynamic_cast<FMServer*>(windows().serverWindow()), f.server());
    QCOMPARE(w->windowTitle(), QStringLiteral("QUARNO Benutzeranmeldung"));
    QVERIFY(!w->KeinDefaultEintrag);
    QVERIFY(!w->isVisible());
    QCOMPARE(w->minimumSize(), twipsSize(w, 3975, 1065));
    QCOMPARE(w->maximumSize(), twipsSize(w, 3975, 1065));
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QCOMPARE(findChildOrFail<QLabel>(w, "Label3")->text(), QStringLiteral("Quarno Passwort:"));
    QCOMPARE(knopf(w, "BUAusst")->text(), QStringLiteral("Abbruch"));
    QCOMPARE(knopf(w, "cmdServer")->text(), QStringLiteral("Server"));
    QCOMPARE(knopf(w, "BUSpeich")->text(), QStringLiteral("Anmelden"));
    QVERIFY(knopf(w, "BUSpeich")->isDefault());

    QLineEdit* passwort = f.field(w, "BPASSWORT");
    QCOMPARE(passwort->maxLength(), 20);
    passwort->setText("geheim");
    QCOMPARE(passwort->displayText(), QStringLiteral("******"));
    QCOMPARE(w->passwordText(), QStringLiteral("geheim"));

    QVERIFY(aktivieren(w));
    QLineEdit* benutzer = f.field(w, "BUSER");
    QCOMPARE(benutzer->maxLength(), 20);
    QVERIFY(!benutzer->isVisible());
    QVERIFY(benutzer->geometry().top() >= w->height());
    QLabel* alt = findChildOrFail<QLabel>(w, "Label5");
    QCOMPARE(alt->text(), QStringLiteral("für Kompatibilität mit Altprog!:"));
    QVERIFY(!alt->isVisible());
}

void TestFMPass::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Label3") << "Label3" << QRect(120, 120, 1335, 255);
    QTest::newRow("BPASSWORT") << "BPASSWORT" << QRect(1440, 120, 2415, 315);
    QTest::newRow("BUAusst") << "BUAusst" << QRect(120, 600, 1215, 375);
    QTest::newRow("cmdServer") << "cmdServer" << QRect(1440, 600, 975, 375);
    QTest::newRow("BUSpeich") << "BUSpeich" << QRect(2520, 600, 1335, 375);
    QTest::newRow("Label5") << "Label5" << QRect(240, 1725, 2025, 195);
    QTest::newRow("BUSER") << "BUSER" << QRect(2400, 1680, 1455, 285);
}

void TestFMPass::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    SignOnFixture f;
    FMPass* w = f.pass();
    QWidget* child = findChildOrFail<QWidget>(w, name);
    QVERIFY(child);
    QCOMPARE(child->geometry(),
             twipsRect(w, twips.left(), twips.top(), twips.width(), twips.height()));
}

void TestFMPass::focus()
{
    SignOnFixture f;
    FMPass* w = f.pass();
    QLineEdit* passwort = f.field(w, "BPASSWORT");
    w->setPasswordText("geheim");
    QVERIFY(aktivieren(w));
    // The password field first, "Anmelden" second.
    QCOMPARE(QApplication::focusWidget(), passwort);
    QTest::keyClick(passwort, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), knopf(w, "BUSpeich"));

    // Getting the focus selects the whole text.
    passwort->setSelection(0, 0);
    passwort->setFocus(Qt::OtherFocusReason);
    QCOMPARE(passwort->selectedText(), QStringLiteral("geheim"));
    knopf(w, "cmdServer")->setFocus();
    w->Form_GotFocus();
    QCOMPARE(QApplication::focusWidget(), passwort);
    passwort->setSelection(0, 0);
    w->selectPassword();
    QCOMPARE(passwort->selectedText(), QStringLiteral("geheim"));

    // The hidden user field takes capitals when it loses the focus.
    QLineEdit* benutzer = f.field(w, "BUSER");
    w->setUserText("abc");
    w->BUSER_GotFocus();
    QCOMPARE(benutzer->selectedText(), QStringLiteral("abc"));
    QCOMPARE(w->userText(), QStringLiteral("abc"));
    w->BUSER_LostFocus();
    QCOMPARE(w->userText(), QStringLiteral("ABC"));
    QVERIFY(f.trace().filter("FMPass.BU").isEmpty());
}

void TestFMPass::escapeEndsProgram()
{
    SignOnFixture f;
    FMPass* w = f.pass();
    global.gBenutzerInfo = "ABC|Anna";
    QVERIFY(aktivieren(w));
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, QTest::keyClick(w, Qt::Key_Escape));
    QCOMPARE(f.session.processEnd.ends, 1);
    QVERIFY(global.gBenutzerInfo.isEmpty());
    const QStringList entries = f.trace();
    QCOMPARE(
        entries.mid(entries.indexOf("FMPass.BuAusst_Click;Start;;40"), 3),
        (QStringList{"FMPass.BuAusst_Click;Start;;40", "FMPass.BuAusst_Click;Ende End folgt;;0",
                     "cacheapi.Ende;Start ENDE;;0"}));
}

void TestFMPass::enterSignsOn_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("stored");
    QTest::newRow("password") << "geheim"
                              << "geheim"
                              << "acncok";
    QTest::newRow("empty password") << ""
                                    << ""
                                    << "";
    QTest::newRow("at most 20 characters")
        << "aaaaabbbbbcccccdddddeeeee" << QString("aaaaabbbbbcccccddddd")
        << QString("ggggg") + QString("ddddd") + QString("eeeee") + QString("bbbbb");
}

void TestFMPass::enterSignsOn()
{
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(QString, stored);
    SignOnFixture f;
    FMPass* w = f.pass();
    w->setUserText("ABC");
    QVERIFY(aktivieren(w));
    QLineEdit* passwort = f.field(w, "BPASSWORT");
    QTest::keyClicks(passwort, typed);
    QTest::keyClick(passwort, Qt::Key_Return);

    QVERIFY(!w->isVisible());
    QCOMPARE(global.gProfil, QStringLiteral("Login"));
    // Nothing is stored before a sign-on with it succeeded; then it is, scrambled.
    QVERIFY(f.setting("Passwort").isEmpty());
    AnmeldedatenSpeichern();
    QCOMPARE(f.setting("Name"), QStringLiteral("ABC"));
    QCOMPARE(f.setting("Passwort"), stored);
    if (!password.isEmpty())
        QVERIFY(!f.settingsText().contains(password));
    // The session took over the connection data of the server window.
    QCOMPARE(global.gPasswort, password);
    QCOMPARE(global.gFirma, QStringLiteral("1"));
    QCOMPARE(global.gVerbindungsString, QStringLiteral("cn_iptcp:127.0.0.1[1973]:QUARNO"));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(f.trace().filter("BUSpeich_Click"),
             (QStringList{"FMPass.BUSpeich_Click;Start;;40", "FMPAss.BUSpeich_Click;Ende;;40"}));
}

void TestFMPass::closeBoxVersusProgramClose_data()
{
    QTest::addColumn<bool>("byUser");
    QTest::newRow("close box") << true;
    QTest::newRow("program") << false;
}

void TestFMPass::closeBoxVersusProgramClose()
{
    QFETCH(bool, byUser);
    SignOnFixture f;
    FMPass* w = f.pass();
    QVERIFY(aktivieren(w));
    if (byUser) {
        QCloseEvent closeBox;
        QSpontaneKeyEvent::setSpontaneous(&closeBox);
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, QApplication::instance()->notify(w, &closeBox));
        QCOMPARE(f.session.processEnd.ends, 1);
        const QStringList entries = f.trace();
        QCOMPARE(entries.mid(0, 3),
                 (QStringList{"FMPASS.Form_QueryUnload;Start;;40",
                              "FMPASS.Form_QueryUnload;Programm Abbruch Ende es folgt End;;0",
                              "cacheapi.Ende;Start ENDE;;0"}));
    } else {
        w->close();
        QCOMPARE(f.session.processEnd.ends, 0);
        QCOMPARE(f.trace(), (QStringList{"FMPASS.Form_QueryUnload;Start;;40",
                                         "FMPASS.Form_QueryUnload;Ende;;40"}));
    }
    QVERIFY(f.session.boxes.shown.isEmpty());
    QVERIFY(!WindowRegistry::instance().loaded("FMPass"));
}

// While no default server is stored, each activation of the window prompts and
// opens the server list. Coming back from that list is no new activation: the
// user may choose again with "Server", or leave with "Abbruch".
void TestFMPass::promptOncePerActivation()
{
    SignOnFixture f;
    FMPass* w = f.pass();
    w->KeinDefaultEintrag = true;
    int prompts = 0;
    f.session.boxes.onShow = [&](const MessageBoxRequest& box) {
        if (box.title != QLatin1String("Standardserver?"))
            return;
        ++prompts;
    };
    // Esc in the server list goes back; then, some rounds after the sign-on
    // window is back, to see that no new prompt comes, it is closed.
    int nachher = 0;
    ModalDriver benutzer([&] {
        FMServer* server = WindowRegistry::instance().window<FMServer>("FMServer");
        if (server->isVisible()) {
            QTest::keyClick(server, Qt::Key_Escape);
            return false;
        }
        if (anzahl(f.trace(), kAktivEnde) < 1 || ++nachher < 20)
            return false;
        w->hideWindow();
        return true;
    });
    w->showModal();

    QVERIFY(!benutzer.expired());
    QCOMPARE(prompts, 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.text, QStringLiteral("Es ist kein Standardserver festgelegt!\r\n"
                                      "Bitte wählen Sie aus der Liste die Firma in der Sie "
                                      "arbeiten (linke Maustaste Click) und bestätigen Sie mit "
                                      "der rechten Maustaste (Eintrag als Standard) speichern."));
    QCOMPARE(box.icon, Msg::Icon::None);
    QCOMPARE(box.buttons, Msg::Buttons::Ok);
    QCOMPARE(aktivierungen(f), (QStringList{kAktivStart, kAktivKein, kServer, kAktivEnde}));
    QVERIFY(w->KeinDefaultEintrag);

    // "Abbruch" ends the program, as it always does.
    QVERIFY(aktivieren(w));
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, knopf(w, "BUAusst")->click());
    QCOMPARE(f.session.processEnd.ends, 1);
}

// Choosing "Eintrag als Standard" in the list ends the prompting.
void TestFMPass::defaultChosenEndsPrompting()
{
    SignOnFixture f;
    FMPass* w = f.pass();
    w->KeinDefaultEintrag = true;
    // In the server list the user chooses the second entry as the default.
    ModalDriver benutzer([&] {
        FMServer* server = WindowRegistry::instance().window<FMServer>("FMServer");
        if (server->isVisible()) {
            findChildOrFail<ListGrid>(server, "ctList")->setSelectedIndex(1);
            server->ctList_Click();
            server->mRechts_Click(0);
            knopf(server, "BUZurück")->click();
            return false;
        }
        if (anzahl(f.trace(), kAktivEnde) < 1)
            return false;
        w->hideWindow();
        return true;
    });
    w->showModal();
    QVERIFY(!benutzer.expired());
    QVERIFY(!w->KeinDefaultEintrag);
    QCOMPARE(f.setting("ServerObjekt"), QStringLiteral("2"));

    // A later activation, coming from another window, does not prompt.
    QWidget anderes;
    QVERIFY(aktivieren(&anderes));
    QVERIFY(aktivieren(w));
    QTRY_COMPARE(anzahl(f.trace(), kAktivEnde), 2);
    QCOMPARE(anzahl(f.trace(), kAktivKein), 1);
}

// The same with real message boxes, which take the activation while they are
// open: the prompt comes once, never by itself, and not again on the return
// from the server list.
void TestFMPass::promptWithRealMessageBoxes()
{
    SignOnFixture f;
    WidgetMessageBoxes echt;
    MessageBoxes::setInstance(&echt);
    FMPass* w = f.pass();
    w->KeinDefaultEintrag = true;
    QStringList titles;
    int serverShown = 0;
    int nachher = 0;

    ModalDriver benutzer([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            titles << box->windowTitle();
            box->button(QMessageBox::Ok)->click();
            // The window system gives the activation back to the window below.
            w->activateWindow();
            return false;
        }
        auto* server = qobject_cast<FMServer*>(modal);
        if (server && server->isVisible()) {
            ++serverShown;
            knopf(server, "BUZurück")->click();
            return false;
        }
        // Some rounds after the return, to see that nothing comes by itself.
        if (anzahl(f.trace(), kAktivEnde) < 1 || ++nachher <= 20)
            return false;
        w->hideWindow();
        return true;
    });
    w->showModal();
    QVERIFY(!benutzer.expired());
    MessageBoxes::setInstance(&f.session.boxes);

    QCOMPARE(titles, (QStringList{"Standardserver?"}));
    QCOMPARE(serverShown, 1);
    QCOMPARE(anzahl(f.trace(), kAktivKein), 1);
    QCOMPARE(anzahl(f.trace(), kAktivEnde), 1);
}

// Each activation coming from another of the program's windows runs the
// handler once; coming back from a message box over the window, or from the
// server list, does not.
void TestFMPass::activationSources()
{
    SignOnFixture f;
    WidgetMessageBoxes echt;
    MessageBoxes::setInstance(&echt);
    FMPass* w = f.pass();
    const auto laeufe = [&f] { return anzahl(f.trace(), kAktivEnde); };
    QTimer schliesser;
    connect(&schliesser, &QTimer::timeout, w, [w] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Ok)->click();
            // The window system gives the activation back to the window below.
            if (w->isVisible())
                w->activateWindow();
        }
    });
    schliesser.start(5);

    QVERIFY(aktivieren(w));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(laeufe(), 1);

    messageBox("Test", "Eine Meldung");
    QTRY_VERIFY(w->isActiveWindow());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(laeufe(), 1);

    FMServer* server = f.server();
    ModalDriver zurueck([server] {
        if (!server->isVisible())
            return false;
        knopf(server, "BUZurück")->click();
        return true;
    });
    knopf(w, "cmdServer")->click();
    QVERIFY(zurueck.done());
    QTRY_VERIFY(w->isActiveWindow());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(laeufe(), 1);

    // Hidden and shown again after a message box: a new activation.
    w->hideWindow();
    messageBox("Test", "Noch eine Meldung");
    QVERIFY(aktivieren(w));
    QTRY_COMPARE(laeufe(), 2);
    schliesser.stop();
    MessageBoxes::setInstance(&f.session.boxes);
    QCOMPARE(anzahl(f.trace(), kAktivKein), 0);
}

namespace
{
// The main window as the sign-on window sees it.
class Hauptfenster : public QWidget, public MainWindowPort
{
public:
    bool isShown() const override { return isVisible(); }
    bool verwerfenErlaubt(bool) override
    {
        ++fragen;
        return verwerfen;
    }
    void neuAngemeldet() override { angemeldet << global.gBenutzerInfo; }

    bool verwerfen = true;
    int fragen = 0;
    QStringList angemeldet;
};
} // namespace

void TestFMPass::repeatedSignOn_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("sitzung"); // the company signed on to now
    QTest::addColumn<QString>("profil");  // the company of the profile's default server
    QTest::addColumn<QString>("liste");   // the company the server list shows
    QTest::addColumn<bool>("verwerfen");  // the answer to the discard question
    QTest::addColumn<bool>("frage");      // the discard question is asked
    QTest::addColumn<bool>("angemeldet"); // the new sign-on succeeds
    QTest::newRow("same company") << "neu"
                                  << "1"
                                  << "1"
                                  << "1" << false << false << true;
    QTest::newRow("wrong password") << "falsch"
                                    << "1"
                                    << "1"
                                    << "1" << false << false << false;
    QTest::newRow("other company, discard") << "neu"
                                            << "1"
                                            << "2"
                                            << "2" << true << true << true;
    QTest::newRow("other company, keep the rows") << "neu"
                                                  << "1"
                                                  << "2"
                                                  << "2" << false << true << false;
    QTest::newRow("other company, wrong password") << "falsch"
                                                   << "1"
                                                   << "2"
                                                   << "2" << true << true << false;
    // Signed on from the command line into company 2: the sign-on from the
    // profile leads to company 1, whatever the server list shows.
    QTest::newRow("command line's company, the list shows it") << "neu"
                                                               << "2"
                                                               << "1"
                                                               << "2" << false << true << false;
    QTest::newRow("the list shows another company than the profile")
        << "neu"
        << "1"
        << "1"
        << "2" << false << false << true;
}

// "Anmelden" while the main window is shown signs on anew and has the main
// window renew its caption and lists. Before a sign-on that leads elsewhere
// than the session is signed on to now, unsaved rows are asked about, and
// "Nein" keeps the old sign-on. Until a sign-on succeeds, the old one stays
// whole, the window comes back with the password selected, and the refused
// password is not stored.
void TestFMPass::repeatedSignOn()
{
    QFETCH(QString, password);
    QFETCH(QString, sitzung);
    QFETCH(QString, profil);
    QFETCH(QString, liste);
    QFETCH(bool, verwerfen);
    QFETCH(bool, frage);
    QFETCH(bool, angemeldet);

    SignOnFixture f;
    MemoryServer& s = *f.session.server;
    s.queries.insert("QN.ParPersEdv.UserViaPasswort", [](const QVariantList& args) {
        return args.value(0).toString() == QLatin1String("neu") ? MemoryServer::Rows{{"NEU"}}
                                                                : MemoryServer::Rows{};
    });
    for (const QString& company : {QStringLiteral("1"), QStringLiteral("2")}) {
        s.add("QN.ParPersEdv", company + "||NEU",
              {{"passwort", "neu"},
               {"Aktiv", "J"},
               {"PNAME", "Neue Nutzerin"},
               {"PNR", "7"},
               {"ABTNR", "3"},
               {"DW", "12"},
               {"BERGRP", "A"}});
        s.add("QN.ParPersAbt", company + "||3",
              {{"abtbez", "Dispo"}, {"ABTNR", "3"}, {"HAbtNr", "1"}});
        s.add("QN.PersBasis", company + "||7", {{"Fax", ""}, {"email", ""}});
    }
    const QString altesPasswort = PasswortVerschleiern("alt");
    {
        QSettings store(f.session.settingsFile(), QSettings::IniFormat);
        store.setValue("Login/ServerObjekt", "1");
        store.setValue("Login/Firma", profil);
        store.setValue("Login/Name", "ALT");
        store.setValue("Login/Passwort", altesPasswort);
    }
    global.gFirma = sitzung;
    global.gBenutzerInfo = "ALT|Alter Name";
    global.gPersonal = "ALT";
    global.gAngemeldet = true;
    VerbindungsStringBauen();
    const QString verbindung = global.gVerbindungsString;
    Hauptfenster* haupt = nullptr;
    WindowRegistry::instance().add("FMStart", [&haupt] { return haupt = new Hauptfenster; });
    WindowRegistry::instance().window("FMStart");
    haupt->verwerfen = verwerfen;
    haupt->show();
    FMPass* w = f.pass();
    QVERIFY(aktivieren(w));
    f.server()->setFieldText("BFIRMA", liste);
    const int connectsBefore = s.connectAttempts;
    w->setPasswordText(password);
    w->BUSpeich_Click();

    QCOMPARE(haupt->fragen, frage ? 1 : 0);
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(f.trace().filter("BUSpeich_Click"),
             (QStringList{"FMPass.BUSpeich_Click;Start;;40", "FMPAss.BUSpeich_Click;Ende;;40"}));
    if (angemeldet) {
        QVERIFY(!w->isVisible());
        QVERIFY(s.connectAttempts > connectsBefore);
        QCOMPARE(global.gFirma, profil);
        QCOMPARE(haupt->angemeldet, QStringList{"NEU|Neue Nutzerin"});
        QVERIFY(f.session.boxes.shown.isEmpty());
        QCOMPARE(f.setting("Passwort"), PasswortVerschleiern("neu"));
        return;
    }
    // The old sign-on stays whole: company, user, connection data; the main
    // window heard of no sign-on; the profile keeps the old password.
    QCOMPARE(global.gFirma, sitzung);
    QCOMPARE(global.gBenutzerInfo, QStringLiteral("ALT|Alter Name"));
    QCOMPARE(global.gPersonal, QStringLiteral("ALT"));
    QCOMPARE(global.gVerbindungsString, verbindung);
    QVERIFY(haupt->angemeldet.isEmpty());
    QCOMPARE(f.setting("Passwort"), altesPasswort);
    QCOMPARE(f.setting("Name"), QStringLiteral("ALT"));
    QVERIFY(w->isVisible());
    if (frage && !verwerfen) {
        // Nothing happened at all.
        QCOMPARE(s.connectAttempts, connectsBefore);
        QVERIFY(f.session.boxes.shown.isEmpty());
        return;
    }
    // The window is there again, the password selected to type over.
    QCOMPARE(f.field(w, "BPASSWORT")->selectedText(), password);
    // The wrong-password box, once; the next request connects anew, to the old server.
    QCOMPARE(f.session.boxes.shown.size(), 1);
    QCOMPARE(f.session.boxes.shown[0].title, QStringLiteral("Anmeldung an Caché."));
    QVERIFY(!istVerbunden(global.gFactory));
}

QTEST_MAIN(TestFMPass)
#include "tst_fmpass.moc"
