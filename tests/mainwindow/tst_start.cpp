// The main window itself: start-up, controls, menus and closing.
#include "findchild.h"
#include "mainwindowfixture.h"

#include "anmeldung.h"
#include "ende.h"
#include "global.h"
#include "windowregistry.h"

#include "datebox.h"
#include "listgrid.h"
#include "twips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace
{
// Builds the caption the main window must show: the program name, 14 spaces, "Firma: 1", 5 spaces,
// "Filiale: 0", 5 spaces, then "Benutzer: " and the user. For user "Bernd" the caption ends in
// "Benutzer: Bernd", and an empty user leaves it ending in "Benutzer: ".
QString expectedCaption(const QString& user)
{
    return QStringLiteral("QUARNO LKW-Zuordnung") + QString(14, u' ') + QStringLiteral("Firma: 1") +
           QString(5, u' ') + QStringLiteral("Filiale: 0") + QString(5, u' ') +
           QStringLiteral("Benutzer: ") + user;
}
} // namespace

// Every test slot builds its own MainWindowFixture, so each test starts the window afresh. Each
// _data slot supplies the rows for the slot of the same name without the suffix.
class TestMainWindowStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUp();
    void startUpValues_data();
    void startUpValues();
    void signOnRepeatedUntilItSucceeds();
    void signOnErrorIsShownAndSignOnAsked();
    void signOnThroughTheServer();
    void truckList_data();
    void truckList();
    void controls_data();
    void controls();
    void gridsAndTooltip();
    void tabOrder();
    void menus();
    void loginShowsSignOnOwnedByMainWindow();
    void f1ShowsAboutBoxWithoutOwner();
    void enterPressesSuchenExceptOnTruckList();
    void closing_data();
    void closing();
    void endeUnloadsMainWindowLast();
};

// After a default start, the truck list holds an empty row tagged "L" ahead of the server's
// trucks. The truck parameters are read exactly once with "1", and no document search has run yet.
void TestMainWindowStart::startUp()
{
    MainWindowFixture f;
    FMStart* w = f.start();

    QCOMPARE(w->windowTitle(), expectedCaption(QStringLiteral("Anna Müller")));
    QCOMPARE(f.datumab()->text(), QStringLiteral("01.12.2026"));
    QVERIFY(f.child<QCheckBox>("chzug")->isChecked());
    QCOMPARE(f.child<QLineEdit>("belegart")->text(), QStringLiteral("BV,SR,LS"));
    QCOMPARE(rowTexts(f.trucks()), (QStringList{QString(), QStringLiteral("Müllabfuhr"),
                                                QStringLiteral("Sattelzug 40t")}));
    QCOMPARE(rowTags(f.trucks()), (QStringList{"L", "K1", "K2"}));
    QCOMPARE(f.calls("Auftrag.Lkw.ParLkw"), (QList<QVariantList>{{"1"}}));
    QCOMPARE(f.documents()->rowCount(), 0);
    QVERIFY(f.calls("Auftrag.Lkw.ListeLkw").isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(f.session.boxes.shown.isEmpty());

    // Timer1 exists with a 1 ms interval but stays disabled after start, so nothing runs on it
    // until something enables it.
    auto* timer = findChildOrFail<ClockTimer>(w, "Timer1");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1);
    QVERIFY(!timer->isEnabled());
}

// The date field shows the first day of the clock's month, whatever the day and time. For example,
// 31 Jan 2027 23:59 gives "01.01.2027", and the leap day 29 Feb 2028 gives "01.02.2028". The
// caption's user is the second "|" piece of gBenutzerInfo: it is empty when there is only one
// piece, and a third piece is ignored.
void TestMainWindowStart::startUpValues_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("benutzerInfo");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("user");

    QTest::newRow("January") << QDateTime(QDate(2027, 1, 31), QTime(23, 59)) << "ABC|Anna Müller"
                             << "01.01.2027"
                             << "Anna Müller";
    QTest::newRow("December") << QDateTime(QDate(2026, 12, 1), QTime(0, 0)) << "ABC|Bernd"
                              << "01.12.2026"
                              << "Bernd";
    QTest::newRow("no name piece") << QDateTime(QDate(2028, 2, 29), QTime(12, 0)) << "ABC"
                                   << "01.02.2028" << QString();
    QTest::newRow("more pieces") << QDateTime(QDate(2009, 3, 15), QTime(8, 0)) << "ABC|Cäcilie|x"
                                 << "01.03.2009"
                                 << "Cäcilie";
}

void TestMainWindowStart::startUpValues()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, benutzerInfo);
    MainWindowFixture f;
    // The clock must be set before start, because the date field is filled while the window
    // starts.
    f.session.clock.setNow(now);
    // gBenutzerInfo is overwritten after signOnAnna, so the caption is built from the row's value
    // and not from the default sign-on.
    FMStart* w = f.start([benutzerInfo] {
        signOnAnna();
        global.gBenutzerInfo = benutzerInfo;
        return true;
    });

    QTEST(f.datumab()->text(), "date");
    QFETCH(QString, user);
    QCOMPARE(w->windowTitle(), expectedCaption(user));
}

// The fixture keeps calling the sign-on function until it returns true. Here the first two calls
// fail and the third succeeds.
void TestMainWindowStart::signOnRepeatedUntilItSucceeds()
{
    MainWindowFixture f;
    QList<bool> serverErrorFlagBefore;
    f.start([&] {
        serverErrorFlagBefore.append(global.gAnmeldServerFehler);
        // Setting the flag on every attempt shows it is reset before each retry, because each
        // attempt still records false.
        global.gAnmeldServerFehler = true; // as a failing sign-on leaves it
        if (serverErrorFlagBefore.size() < 3)
            return false;
        return signOnAnna();
    });

    // Three entries means exactly three attempts were made. The truck parameters are still read
    // only once, after the successful one.
    QCOMPARE(serverErrorFlagBefore, (QList<bool>{false, false, false}));
    QCOMPARE(f.calls("Auftrag.Lkw.ParLkw").size(), 1);
    QCOMPARE(f.window()->windowTitle(), expectedCaption(QStringLiteral("Anna Müller")));
    QVERIFY(f.child<QCheckBox>("chzug")->isChecked());
    QVERIFY(f.session.boxes.shown.isEmpty());
}

// A DbError thrown by the first attempt does not escape start. It becomes one critical box with
// the program name as title, and its text joins "Die Anmeldung ist fehlgeschlagen." and "Fehler
// -4: " plus the message with a CRLF.
void TestMainWindowStart::signOnErrorIsShownAndSignOnAsked()
{
    MainWindowFixture f;
    QList<bool> signOnErrorBefore;
    f.start([&] {
        signOnErrorBefore.append(global.gAnmeldFehler);
        if (signOnErrorBefore.size() == 1)
            throw DbError(DbErrors::UnknownFactory, QStringLiteral("Kein Datenbank-Client"));
        return signOnAnna();
    });

    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("QUARNO LKW-Zuordnung"));
    QCOMPARE(box.icon, Msg::Icon::Critical);
    QCOMPARE(box.text, QStringLiteral("Die Anmeldung ist fehlgeschlagen.\r\n"
                                      "Fehler -4: Kein Datenbank-Client"));
    // The second attempt goes through the sign-on window instead of the same data.
    QCOMPARE(signOnErrorBefore, (QList<bool>{false, true}));
    QVERIFY(f.window()->isVisible());
}

// Signs on through user_anmeld with person, department and base rows held by the fixture's server.
// The command line is already marked as read. The caption must then carry the PNAME value "Anna
// Meier", the truck list must load as usual, and no box may appear.
void TestMainWindowStart::signOnThroughTheServer()
{
    MainWindowFixture f;
    f.server.add("QN.ParPersEdv", "1||ABC",
                 {{"passwort", "geheim"},
                  {"Aktiv", "J"},
                  {"PNAME", "Anna Meier"},
                  {"PNR", "4711"},
                  {"ABTNR", "10"},
                  {"DW", "12"},
                  {"BERGRP", "3"}});
    f.server.add("QN.ParPersAbt", "1||10", {{"abtbez", "Dispo"}, {"ABTNR", "10"}, {"HAbtNr", "1"}});
    f.server.add("QN.PersBasis", "1||4711", {{"Fax", ""}, {"email", "anna@example.org"}});
    global.gKommandozeile = QStringLiteral("1 0 ABC geheim");
    global.gKommandozeileGelesen = true;

    FMStart* w = f.start(user_anmeld);

    QCOMPARE(w->windowTitle(), expectedCaption(QStringLiteral("Anna Meier")));
    QCOMPARE(rowTags(f.trucks()), (QStringList{"L", "K1", "K2"}));
    QVERIFY(f.session.boxes.shown.isEmpty());
}

// Server rows are key/description pairs, kept in server order after the leading "L" row, which is
// present even for a company with no trucks. Descriptions are converted: "K{lte-LKW" becomes
// "Kälte-LKW" and "Stra~e [rger" becomes "Straße Ärger", while keys such as "a}1" keep their
// characters. An empty description gives an empty row text.
void TestMainWindowStart::truckList_data()
{
    QTest::addColumn<QList<QVariantList>>("server");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("company without trucks")
        << QList<QVariantList>{} << QStringList{""} << QStringList{"L"};
    QTest::newRow("converted texts, keys as delivered, server order")
        << QList<QVariantList>{{"Z9", "K{lte-LKW"}, {"a}1", "Stra~e [rger"}}
        << QStringList{"", "Kälte-LKW", "Straße Ärger"} << QStringList{"L", "Z9", "a}1"};
    QTest::newRow("empty description")
        << QList<QVariantList>{{"K7", ""}} << QStringList{"", ""} << QStringList{"L", "K7"};
}

void TestMainWindowStart::truckList()
{
    QFETCH(QList<QVariantList>, server);
    MainWindowFixture f;
    // The rows must be set before start, because the truck list is filled during start.
    f.truckRows = server;
    f.start();
    QTEST(rowTexts(f.trucks()), "texts");
    QTEST(rowTags(f.trucks()), "tags");
}

// The rectangles are x, y, width and height in twips, relative to the central widget. A null text
// means no text is compared, as for the two grids.
void TestMainWindowStart::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label1") << "Label1" << QRect(360, 240, 855, 255) << "ab Datum:";
    QTest::newRow("datumab") << "datumab" << QRect(1320, 240, 1695, 300) << "01.12.2026";
    QTest::newRow("chzug") << "chzug" << QRect(3360, 240, 1935, 255) << "nur nicht zugeordnete";
    QTest::newRow("busuch") << "busuch" << QRect(5520, 240, 1095, 375) << "Suchen";
    QTest::newRow("Label2") << "Label2" << QRect(360, 720, 975, 255) << "Belegarten:";
    QTest::newRow("belegart") << "belegart" << QRect(1320, 720, 1695, 300) << "BV,SR,LS";
    QTest::newRow("ctList1") << "ctList1" << QRect(360, 1320, 6015, 5415) << QString();
    QTest::newRow("ctList2") << "ctList2" << QRect(7080, 120, 3735, 6615) << QString();
    QTest::newRow("BUDruck") << "BUDruck" << QRect(3600, 7080, 1095, 375) << "Drucken";
    QTest::newRow("BUSpeich") << "BUSpeich" << QRect(7200, 7080, 1095, 375) << "Speichern";
    QTest::newRow("BUAusstieg") << "BUAusstieg" << QRect(8640, 7080, 1095, 375) << "Ausstieg";
}

// Each control must be a direct child of the central widget, placed at the twips rectangle
// converted by twipsRect for that widget.
void TestMainWindowStart::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    MainWindowFixture f;
    FMStart* w = f.start();
    QWidget* control = f.child(name);
    QWidget* area = w->centralWidget();

    QCOMPARE(control->parentWidget(), area);
    const QRect expected = twipsRect(area, twips.x(), twips.y(), twips.width(), twips.height());
    QCOMPARE(control->geometry(), expected);
    // A DateBox is compared through its own text(), and other controls through their "text"
    // property.
    if (auto* box = qobject_cast<DateBox*>(control))
        QCOMPARE(box->text(), text);
    else if (!text.isNull())
        QCOMPARE(control->property("text").toString(), text);

    // Sizable; the controls keep their places and sizes.
    QCOMPARE(area->size(), twipsSize(area, 10950, 7650));
    // The window grows by 200 by 150 pixels, and the control's geometry must not change.
    w->resize(w->width() + 200, w->height() + 150);
    QCOMPARE(control->geometry(), expected);
}

// The document grid has the columns Beleg, Datum and LKW, and the truck grid has LKW with a
// double-click hint as its tooltip. "Suchen" is the default button.
void TestMainWindowStart::gridsAndTooltip()
{
    MainWindowFixture f;
    f.start();
    QCOMPARE(f.documents()->columnHeaders(), (QStringList{"Beleg", "Datum", "LKW"}));
    QCOMPARE(f.trucks()->columnHeaders(), (QStringList{"LKW"}));
    QCOMPARE(f.trucks()->toolTip(), QStringLiteral("Zuordnung mit Doppelclick"));
    QVERIFY(f.button("busuch")->isDefault());
}

void TestMainWindowStart::tabOrder()
{
    MainWindowFixture f;
    FMStart* w = f.start();
    // The window must be active, or focus changes and key clicks do not reach it.
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    f.datumab()->setFocus();

    // The list ends with datumab again to prove that Tab wraps from BUAusstieg back to the start.
    const QStringList order{"datumab", "chzug",   "belegart", "busuch",     "ctList1",
                            "ctList2", "BUDruck", "BUSpeich", "BUAusstieg", "datumab"};
    for (const QString& name : order) {
        QWidget* control = f.child(name);
        QWidget* focus = QApplication::focusWidget();
        // Focus on a descendant is accepted, because grids and the date box can hold focus in an
        // inner widget.
        QVERIFY2(focus == control || control->isAncestorOf(focus),
                 qPrintable(name + " expected, focus on " +
                            (focus ? focus->objectName() : QStringLiteral("nothing"))));
        // Tab goes to the widget that actually has focus, which may be an inner widget of the
        // control.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

// The menu bar has exactly "Datei" and "Hilfe". Datei holds Login, Exportieren, a separator and
// Beenden, and Hilfe holds one item bound to F1.
void TestMainWindowStart::menus()
{
    MainWindowFixture f;
    FMStart* w = f.start();
    const QList<QAction*> bar = w->menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar.at(0)->text(), QStringLiteral("&Datei"));
    QCOMPARE(bar.at(1)->text(), QStringLiteral("&Hilfe"));

    const QList<QAction*> datei = bar.at(0)->menu()->actions();
    // "Exportieren ..." is added after "Login".
    QCOMPARE(datei.size(), 4);
    QCOMPARE(datei.at(0)->objectName(), QStringLiteral("mLogin"));
    QCOMPARE(datei.at(0)->text(), QStringLiteral("&Login"));
    QCOMPARE(datei.at(1)->objectName(), QStringLiteral("mExport"));
    QCOMPARE(datei.at(1)->text(), QStringLiteral("&Exportieren ..."));
    QVERIFY(datei.at(2)->isSeparator());
    QCOMPARE(datei.at(3)->objectName(), QStringLiteral("Beenden"));
    QCOMPARE(datei.at(3)->text(), QStringLiteral("&Beenden"));

    const QList<QAction*> hilfe = bar.at(1)->menu()->actions();
    QCOMPARE(hilfe.size(), 1);
    QCOMPARE(hilfe.at(0)->objectName(), QStringLiteral("HilfeUeber"));
    QCOMPARE(hilfe.at(0)->text(), QStringLiteral("Hilfe &über ..."));
    QCOMPARE(hilfe.at(0)->shortcut(), QKeySequence(Qt::Key_F1));
}

void TestMainWindowStart::loginShowsSignOnOwnedByMainWindow()
{
    MainWindowFixture f;
    QPointer<QDialog> signOn;
    // Registering a factory for "FMPass" hands the test the dialog Login opens. The QPointer turns
    // null if the dialog is deleted, so the check below also proves it still exists.
    WindowRegistry::instance().add("FMPass", [&] {
        signOn = new QDialog;
        return signOn.data();
    });
    FMStart* w = f.start();
    findChildOrFail<QAction>(w, "mLogin")->trigger();

    QVERIFY(signOn);
    QVERIFY(signOn->isVisible());
    // The sign-on window must be its own top-level window with the main window as parent, and it
    // must not be modal, so no modal widget is active.
    QVERIFY(signOn->isWindow());
    QCOMPARE(signOn->parentWidget(), w);
    QVERIFY(!signOn->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestMainWindowStart::f1ShowsAboutBoxWithoutOwner()
{
    MainWindowFixture f;
    QPointer<QWidget> about;
    WindowRegistry::instance().add("frmAbout", [&] {
        about = new QDialog;
        return about.data();
    });
    FMStart* w = f.start();
    // F1 is a window shortcut, so the window has to be active before the key is sent.
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F1);

    QVERIFY(about);
    QVERIFY(about->isVisible());
    // Unlike the sign-on window, the about box has no parent widget.
    QCOMPARE(about->parentWidget(), nullptr);
    QVERIFY(!about->isModal());
}

void TestMainWindowStart::enterPressesSuchenExceptOnTruckList()
{
    MainWindowFixture f;
    FMStart* w = f.start();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));

    // On the truck list without a document or truck chosen, Enter does nothing.
    f.trucks()->setFocus();
    // With no document or truck selected, Enter on the truck list neither searches nor assigns.
    QTest::keyClick(f.trucks()->view(), Qt::Key_Return);
    // The clock is advanced after every key so that clock-driven work can happen before the calls
    // are counted.
    f.session.clock.advance(5);
    QVERIFY(f.calls("Auftrag.Lkw.ListeLkw").isEmpty());

    // Enter on each of these four controls starts one ListeLkw search, giving four calls.
    for (const char* name : {"belegart", "datumab", "chzug", "ctList1"}) {
        QWidget* control = f.child(name);
        control->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        f.session.clock.advance(5);
    }
    QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), 4);

    // Enter on a truck assigns it to the selected document and does not search.
    f.documents()->setSelectedIndex(1);
    f.trucks()->setSelectedIndex(2);
    f.trucks()->setFocus();
    QTest::keyClick(f.trucks()->view(), Qt::Key_Enter, Qt::KeypadModifier);
    f.session.clock.advance(5);
    QCOMPARE(f.calls("Auftrag.Lkw.ListeLkw").size(), 4);
    QCOMPARE(f.documents()->rowTag(1), QStringLiteral("K2"));
    QCOMPARE(f.documents()->selectedIndex(), 2);
}

// All three ways of closing must end the program in the same way.
void TestMainWindowStart::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Beenden") << "Beenden";
    QTest::newRow("Ausstieg") << "Ausstieg";
    QTest::newRow("close box") << "close box";
}

void TestMainWindowStart::closing()
{
    QFETCH(QString, how);
    MainWindowFixture f;
    FMStart* w = f.start();
    // gVerbindungen is set to 2 so the test shows that closing resets it to 0.
    global.gVerbindungen = 2;
    QVERIFY(f.server.connected);

    if (how == "Beenden")
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, findChildOrFail<QAction>(w, "Beenden")->trigger());
    else if (how == "Ausstieg")
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, f.button("BUAusstieg")->click());
    else
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w->close());

    // The program ends exactly once, the server is disconnected, FMStart is no longer loaded, and
    // no box is shown.
    QCOMPARE(f.session.processEnd.ends, 1);
    QVERIFY(!f.server.connected);
    QCOMPARE(global.gVerbindungen, 0);
    QCOMPARE(WindowRegistry::instance().loaded("FMStart"), nullptr);
    QVERIFY(f.session.boxes.shown.isEmpty());
}

// Ende runs with a second window loaded, and both windows must be unloaded. The main window's
// unload ends the program, so the process ends once and Ende never writes its own "Ende ENDE"
// trace line.
void TestMainWindowStart::endeUnloadsMainWindowLast()
{
    MainWindowFixture f;
    f.start();
    // Registering frmAbout and loading it brings the count of loaded windows to two, counting the
    // main window.
    WindowRegistry::instance().add("frmAbout", [] { return new QDialog; });
    WindowRegistry::instance().window("frmAbout");
    QCOMPARE(WindowRegistry::instance().loadedCount(), 2);

    QVERIFY_THROWS_EXCEPTION(ProgramEnded, Ende());
    QCOMPARE(f.session.processEnd.ends, 1);
    QVERIFY(!f.server.connected);
    QCOMPARE(WindowRegistry::instance().loadedCount(), 0);
    // The main window's unload ended the program before Ende could.
    QVERIFY(!f.session.traceLines().join('\n').contains("Ende ENDE"));
}

// QTEST_MAIN creates the application object the widget tests need, then runs every slot in
// declaration order.
QTEST_MAIN(TestMainWindowStart)
#include "tst_start.moc"
