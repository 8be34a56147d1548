// The main window against a real dorvanel-server with its demo data: sign-on
// from the command line, both refresh paths, assignment and saving seen from a
// second connection and in the assignment history, a colleague's change that a
// save does not overwrite, and the program's end.
#include "findchild.h"
#include "mainwindowfixture.h"

#include "anmeldung.h"
#include "global.h"
#include "netconnection.h"
#include "profil.h"
#include "signonwindows.h"
#include "testserver.h"
#include "verbindung.h"
#include "windowregistry.h"
#include <database.h>

#include "datebox.h"
#include "listgrid.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <algorithm>

namespace
{
// The truck of a document as a second client sees it: its description, or
// the empty text when it has none.
QString truckSeenBySecondClient(const QString& connectionString, const QString& key)
{
    auto connection = std::make_shared<NetConnection>();
    if (!connection->Connect(connectionString))
        return QStringLiteral("<keine Verbindung>");
    const QVariant list = connection->ClassObject("Auftrag.Lkw")
                              ->call("listelkwtmp", {"1", QString(), "BV,SR,LS,AU"});
    DbResultSetPtr records = connection->OpenQuery("QN.XW", "Liste");
    records->Execute(QVariantList{list});
    const QString type = key.section(' ', 0, 0);
    const qint64 number = key.section(' ', -1).toLongLong();
    const QString prefix = QStringLiteral("%1`%2`").arg(type).arg(number);
    while (records->Next()) {
        const QString record = records->Column(1).toString();
        if (record.startsWith(prefix))
            return record.section('`', 3, 3);
    }
    return QStringLiteral("<nicht gefunden>");
}

// A colleague's program assigns a truck to a document, through a connection of
// its own; the four-argument call that programs without the check send.
QString assignBySecondClient(const QString& connectionString, const QString& key,
                             const QString& truck, const QDate& date)
{
    auto connection = std::make_shared<NetConnection>();
    if (!connection->Connect(connectionString))
        return QStringLiteral("<keine Verbindung>");
    try {
        connection->ClassObject("Auftrag.Lkw")->call("setlkwnr", {"1", key, truck, date});
    } catch (const DbError& error) {
        return error.description();
    }
    return QString();
}

int rowOf(const ListGrid* grid, const QString& key)
{
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->cellText(row, 0) == key)
            return row;
    return -1;
}
} // namespace

class TestMainWindowServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startUpSignsOnFromTheCommandLine();
    void searchBothWays();
    void assignRemoveReassignAndSave();
    void findsADocument();
    void colleaguesChangeIsNotOverwritten_data();
    void colleaguesChangeIsNotOverwritten();
    void historyOfADocument();
    void signOnRefusedAfterTheConnectionWasDropped_data();
    void signOnRefusedAfterTheConnectionWasDropped();
    void refusedSignOnKeepsTheOldOne_data();
    void refusedSignOnKeepsTheOldOne();
    void beendenEndsTheProgram();

private:
    FMStart* start(MainWindowFixture& f);
    FMStart* start(MainWindowFixture& f, quint16 port);
    QList<QStringList> history(const QString& key);

    TestServer m_server;
};

void TestMainWindowServer::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
}

FMStart* TestMainWindowServer::start(MainWindowFixture& f)
{
    return start(f, m_server.port());
}

FMStart* TestMainWindowServer::start(MainWindowFixture& f, quint16 port)
{
    registerNetConnector();
    registerSignOnWindows();
    f.session.clock.setNow(QDateTime::currentDateTime());
    global.gKommandozeile = QStringLiteral("1 0 ABC demo 127.0.0.1 %1 QUARNO").arg(port);
    global.gKommandozeileGelesen = true;
    return f.start(user_anmeld);
}

// personal, old truck, new truck of each change of the document, oldest first.
QList<QStringList> TestMainWindowServer::history(const QString& key)
{
    QList<QStringList> changes;
    {
        const std::unique_ptr<Database> db = m_server.openNamespace();
        if (db) {
            QSqlQuery query(db->db());
            query.prepare("SELECT personal, old_truck, new_truck FROM assignment_history"
                          " WHERE company = '1' AND doc_type = ? AND doc_number = ? ORDER BY id");
            query.addBindValue(key.section(' ', 0, 0));
            query.addBindValue(key.section(' ', -1).toLongLong());
            query.exec();
            while (query.next())
                changes.append({query.value(0).toString(),
                                query.value(1).isNull() ? "-" : query.value(1).toString(),
                                query.value(2).isNull() ? "-" : query.value(2).toString()});
        }
    }
    return changes;
}

void TestMainWindowServer::startUpSignsOnFromTheCommandLine()
{
    MainWindowFixture f;
    FMStart* w = start(f);

    QCOMPARE(w->windowTitle(), QStringLiteral("QUARNO LKW-Zuordnung              Firma: 1     "
                                              "Filiale: 0     Benutzer: Anna Bäcker"));
    QCOMPARE(f.datumab()->text(), QDate::currentDate().toString("01.MM.yyyy"));
    QCOMPARE(f.trucks()->rowCount(), 21);
    QCOMPARE(f.trucks()->rowText(0), QString());
    QCOMPARE(f.trucks()->rowTag(0), QStringLiteral("L"));
    QCOMPARE(f.trucks()->rowText(1), QStringLiteral("MAN TGX 18.510 Müller"));
    QCOMPARE(f.trucks()->rowTag(1), QStringLiteral("01"));
    QVERIFY(rowTexts(f.trucks()).contains("MAN TGS Kipper § 3"));
    QCOMPARE(f.documents()->rowCount(), 0);
    QVERIFY2(f.session.boxes.shown.isEmpty(), qPrintable(f.session.boxes.shown.value(0).text));
}

void TestMainWindowServer::searchBothWays()
{
    MainWindowFixture f;
    start(f);
    f.datumab()->setText(QString());

    f.search();
    const QStringList unassigned = rowTexts(f.documents());
    QVERIFY(unassigned.size() > 100);
    static const QRegularExpression twoColumns("^(BV|SR|LS)  \\d{8,}\\n\\d\\d\\.\\d\\d\\.\\d{4}$");
    for (const QString& row : unassigned)
        QVERIFY2(twoColumns.match(row).hasMatch(), qPrintable(row));
    // The demo's document with a nine-digit number keeps all its digits.
    QVERIFY(unassigned.contains("LS  123456789\n" + QDate::currentDate().toString("dd.MM.yyyy")));
    QCOMPARE(f.documents()->selectedIndex(), 0);

    f.setOnlyUnassigned(false);
    f.search();
    const QStringList all = rowTexts(f.documents());
    QVERIFY(all.size() > unassigned.size());
    static const QRegularExpression threeColumns(
        "^(BV|SR|LS)  \\d{8,}\\n\\d\\d\\.\\d\\d\\.\\d{4}\\n.*$");
    int withTruck = 0;
    for (const QString& row : all) {
        QVERIFY2(threeColumns.match(row).hasMatch(), qPrintable(row));
        if (!row.endsWith('\n'))
            ++withTruck;
    }
    QVERIFY(withTruck > 0);
    QVERIFY(all.contains("LS  123456789\n" + QDate::currentDate().toString("dd.MM.yyyy") + "\n"));
    QVERIFY(f.session.boxes.shown.isEmpty());
}

void TestMainWindowServer::assignRemoveReassignAndSave()
{
    MainWindowFixture f;
    start(f);
    f.datumab()->setText(QString());
    f.search();
    QVERIFY(f.documents()->rowCount() >= 2);
    const QString first = f.documents()->cellText(0, 0);
    const QString second = f.documents()->cellText(1, 0);
    f.assign(0, 1); // 01
    f.assign(1, 2); // 02 ...
    f.drop(1, 3);   // ... then 03, dragged onto the document
    f.button("BUSpeich")->click();
    QVERIFY2(f.session.boxes.shown.isEmpty(), qPrintable(f.session.boxes.shown.value(0).text));

    const QString address = m_server.connectionString();
    QCOMPARE(truckSeenBySecondClient(address, first), QStringLiteral("MAN TGX 18.510 Müller"));
    QCOMPARE(truckSeenBySecondClient(address, second), f.trucks()->rowText(3));
    QCOMPARE(history(first), (QList<QStringList>{{"ABC", "-", "01"}}));
    QCOMPARE(history(second), (QList<QStringList>{{"ABC", "-", "03"}}));

    // Remove the truck again from the list of all documents.
    f.setOnlyUnassigned(false);
    f.search();
    const QStringList all = rowTexts(f.documents());
    const auto found = std::find_if(all.cbegin(), all.cend(), [&first](const QString& r) {
        return r.startsWith(first + '\n');
    });
    const int row = found == all.cend() ? -1 : int(found - all.cbegin());
    QVERIFY(row >= 0);
    QCOMPARE(f.documents()->cellText(row, 2), QStringLiteral("MAN TGX 18.510 Müller"));
    f.assign(row, 0);
    QCOMPARE(f.documents()->rowTag(row), QStringLiteral("L"));
    f.button("BUSpeich")->click();
    QVERIFY(f.session.boxes.shown.isEmpty());
    QCOMPARE(truckSeenBySecondClient(address, first), QString());
    QCOMPARE(history(first), (QList<QStringList>{{"ABC", "-", "01"}, {"ABC", "01", "-"}}));
}

// The demo's document with a nine-digit number among all of company 1's
// documents: by typing on the list, and in the find field.
void TestMainWindowServer::findsADocument()
{
    MainWindowFixture f;
    FMStart* w = start(f);
    f.datumab()->setText(QString());
    f.setOnlyUnassigned(false);
    f.search();
    QVERIFY(f.documents()->rowCount() > 1000);
    QTest::keyClicks(f.documents()->view(), "ls123456789");
    QCOMPARE(f.documents()->cellText(f.documents()->selectedIndex(), 0),
             QStringLiteral("LS  123456789"));

    f.documents()->setSelectedIndex(0);
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(f.child<QLineEdit>("Suchfeld"), "123456789");
    QCOMPARE(f.documents()->cellText(f.documents()->selectedIndex(), 0),
             QStringLiteral("LS  123456789"));
}

void TestMainWindowServer::colleaguesChangeIsNotOverwritten_data()
{
    QTest::addColumn<bool>("onlyUnassigned");
    QTest::addColumn<QString>("colleaguesTruck"); // what the colleague gives the document
    QTest::addColumn<QString>("reason");
    QTest::newRow("unassigned list, colleague assigns")
        << true << "05"
        << "inzwischen LKW 05 (Volvo FH Österreich) zugeordnet";
    QTest::newRow("all documents, colleague removes") << false << ""
                                                      << "inzwischen kein LKW zugeordnet";
}

// Two dispatchers with the same list: the second one's save leaves the first
// one's change in place, says so, and saves its other rows.
void TestMainWindowServer::colleaguesChangeIsNotOverwritten()
{
    QFETCH(bool, onlyUnassigned);
    QFETCH(QString, colleaguesTruck);
    QFETCH(QString, reason);
    MainWindowFixture f;
    start(f);
    f.datumab()->setText(QString());
    f.setOnlyUnassigned(onlyUnassigned);
    f.search();
    // A document as the list shows it: without a truck, or with one.
    int row = 0;
    while (row < f.documents()->rowCount() &&
           f.documents()->cellText(row, 2).isEmpty() != onlyUnassigned)
        ++row;
    QVERIFY(row + 1 < f.documents()->rowCount());
    const QString key = f.documents()->cellText(row, 0);
    const QString other = f.documents()->cellText(row + 1, 0);
    const QDate date = QDate::fromString(f.documents()->cellText(row, 1), "dd.MM.yyyy");
    const QString address = m_server.connectionString();
    QCOMPARE(assignBySecondClient(address, key, colleaguesTruck, date), QString());
    const QString colleaguesText = truckSeenBySecondClient(address, key);
    const qsizetype changesBefore = history(key).size();

    f.assign(row, 7);
    f.assign(row + 1, 8);
    f.button("BUSpeich")->click();

    QCOMPARE(f.session.boxes.shown.size(), 1);
    QCOMPARE(f.session.boxes.shown.first().text.section('\n', 2, 2), key + ": " + reason);
    QCOMPARE(truckSeenBySecondClient(address, key), colleaguesText);
    QCOMPARE(history(key).size(), changesBefore);
    QCOMPARE(f.documents()->rowTag(row), f.trucks()->rowTag(7));
    QCOMPARE(f.documents()->rowTag(row + 1), QString());
    QCOMPARE(truckSeenBySecondClient(address, other), f.trucks()->rowText(8));

    // The box's default "No" keeps the list: the next save refuses the row again.
    f.button("BUSpeich")->click();
    QCOMPARE(f.session.boxes.shown.size(), 2);
    // Reading the list again shows the colleague's truck; assigning now overwrites it knowingly.
    f.session.boxes.answers = {Msg::Answer::Yes};
    f.button("BUSpeich")->click();
    row = rowOf(f.documents(), key);
    if (onlyUnassigned) {
        QCOMPARE(row, -1);
        return;
    }
    QVERIFY(row >= 0);
    QCOMPARE(f.documents()->cellText(row, 2), QString());
    f.assign(row, 7);
    f.button("BUSpeich")->click();
    QCOMPARE(f.session.boxes.shown.size(), 3);
    QCOMPARE(truckSeenBySecondClient(address, key), f.trucks()->rowText(7));
}

// "Verlauf ..." of a document just saved shows that change first.
void TestMainWindowServer::historyOfADocument()
{
    MainWindowFixture f;
    start(f);
    f.datumab()->setText(QString());
    f.search();
    const QString key = f.documents()->cellText(0, 0);
    f.assign(0, 4);
    f.button("BUSpeich")->click();
    QTableView* view = f.documents()->view();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    f.child<QAction>("mVerlauf")->trigger();
    f.child<QMenu>("mBeleg")->close();
    const ListGrid* changes = f.child<ListGrid>("ctVerlauf");
    QCOMPARE(changes->rowCount(), history(key).size());
    QVERIFY(changes->rowCount() >= 1);
    QCOMPARE(changes->cellText(0, 1), QStringLiteral("ABC"));
    QCOMPARE(changes->cellText(0, 2), QString());
    QCOMPARE(changes->cellText(0, 3), f.trucks()->rowText(4));
    const QDateTime when = QDateTime::fromString(changes->cellText(0, 0), "dd.MM.yyyy hh:mm:ss");
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 120);
    QVERIFY(f.session.boxes.shown.isEmpty());
}

void TestMainWindowServer::signOnRefusedAfterTheConnectionWasDropped_data()
{
    QTest::addColumn<QString>("change"); // made on the server while the client was idle
    QTest::newRow("user deactivated") << "UPDATE users SET aktiv = 'N'";
    QTest::newRow("password changed") << "UPDATE users SET password = 'anderes'";
    QTest::newRow("user removed") << "DELETE FROM users";
}

// The connection was dropped while the client was idle, and meanwhile the
// user was deactivated, got another password or was removed. The next
// "Suchen" connects (the server is there), and the user hears that the
// sign-on is no longer valid and gets the sign-on window; the unsaved row
// stays marked, nothing counts the server as unreachable.
void TestMainWindowServer::signOnRefusedAfterTheConnectionWasDropped()
{
    QFETCH(QString, change);
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    MainWindowFixture f;
    start(f, server.port());
    f.datumab()->setText(QString());
    f.search();
    f.assign(0, 1);
    VerbindungTrennen(); // as the idle timer does
    {
        const std::unique_ptr<Database> db = server.openNamespace();
        QVERIFY(db);
        QSqlQuery query(db->db());
        QVERIFY2(query.exec(change + " WHERE company = '1' AND code = 'ABC'"),
                 qPrintable(query.lastError().text()));
    }
    f.session.boxes.answers = {Msg::Answer::No}; // should anything ask to discard the row
    f.search();

    QCOMPARE(f.session.boxes.shown.size(), 1);
    const MessageBoxRequest box = f.session.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("Anmeldung an Caché"));
    QVERIFY2(box.text.startsWith("Die Anmeldung ist nicht mehr gültig"), qPrintable(box.text));
    QWidget* anmeldung = WindowRegistry::instance().loaded("FMPass");
    QVERIFY(anmeldung && anmeldung->isVisible());
    QCOMPARE(f.documents()->rowTag(0), f.trucks()->rowTag(1));
    QVERIFY(global.gFactory && global.gFactory->IsConnected());
    QCOMPARE(f.session.clock.waitedMs, 0);
    QCOMPARE(f.session.processEnd.ends, 0);
}

void TestMainWindowServer::refusedSignOnKeepsTheOldOne_data()
{
    QTest::addColumn<QString>("firma"); // of the profile's default server
    QTest::newRow("the same company") << "1";
    QTest::newRow("another company") << "2";
}

// Signed on to company 1 from the command line, "Datei -> Login" with a wrong
// password: after the box the sign-on window is there again, and until a
// sign-on succeeds the old one stays whole: caption, user, unsaved rows, the
// connection's company. Nothing of the refused sign-on shows, the refused
// password is not stored, and saving works as before.
void TestMainWindowServer::refusedSignOnKeepsTheOldOne()
{
    QFETCH(QString, firma);
    MainWindowFixture f;
    FMStart* w = start(f);
    const QString caption = w->windowTitle();
    f.datumab()->setText(QString());
    f.search();
    const QStringList rows = rowTexts(f.documents());
    const QString key = f.documents()->cellText(0, 0);
    f.assign(0, 5);
    {
        QSettings store(f.session.settingsFile(), QSettings::IniFormat);
        store.setValue("Login/ServerObjekt", firma);
        store.setValue("Login/Server", "127.0.0.1");
        store.setValue("Login/Port", QString::number(m_server.port()));
        store.setValue("Login/Namespace", "QUARNO");
        store.setValue("Login/Firma", firma);
        store.setValue("Login/Filiale", "0");
    }
    findChildOrFail<QAction>(w, "mLogin")->trigger();
    auto* anmeldung = WindowRegistry::instance().window<QDialog>("FMPass");
    QVERIFY(anmeldung->isVisible());
    QLineEdit* passwort = findChildOrFail<QLineEdit>(anmeldung, "BPASSWORT");
    passwort->setText("falsch");
    f.session.boxes.answers = {Msg::Answer::Yes}; // discard? (another company)
    findChildOrFail<QPushButton>(anmeldung, "BUSpeich")->click();

    const MessageBoxRequest box = f.session.boxes.shown.last();
    QCOMPARE(box.title, QStringLiteral("Anmeldung an Caché."));
    QCOMPARE(f.session.boxes.shown.size(), firma == "1" ? 1 : 2);
    QVERIFY(anmeldung->isVisible());
    QCOMPARE(passwort->selectedText(), QStringLiteral("falsch"));
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(global.gFirma, QStringLiteral("1"));
    QCOMPARE(global.gPersonal, QStringLiteral("ABC"));
    QCOMPARE(f.documents()->rowTag(0), f.trucks()->rowTag(5));
    QFile profil(f.session.settingsFile());
    QVERIFY(!profil.open(QIODevice::ReadOnly) ||
            !QString::fromUtf8(profil.readAll()).contains(PasswortVerschleiern("falsch")));

    // The lists and the connection are still company 1's.
    f.session.boxes.answers = {Msg::Answer::No}; // keep the unsaved row
    f.search();
    QCOMPARE(f.session.boxes.shown.last().text,
             QStringLiteral("Es gibt nicht gespeicherte Zuordnungen. Verwerfen?"));
    QCOMPARE(f.documents()->rowTag(0), f.trucks()->rowTag(5));
    const qsizetype boxes = f.session.boxes.shown.size();
    f.button("BUSpeich")->click();
    QCOMPARE(f.session.boxes.shown.size(), boxes);
    QCOMPARE(f.documents()->rowTag(0), QString());
    QCOMPARE(history(key).last(), (QStringList{"ABC", "-", f.trucks()->rowTag(5)}));
    f.search();
    QCOMPARE(rowTexts(f.documents()).size(), rows.size() - 1);
}

void TestMainWindowServer::beendenEndsTheProgram()
{
    MainWindowFixture f;
    FMStart* w = start(f);
    QVERIFY(global.gFactory && global.gFactory->IsConnected());
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, findChildOrFail<QAction>(w, "Beenden")->trigger());
    QVERIFY(!global.gFactory->IsConnected());
    QCOMPARE(f.session.processEnd.ends, 1);
}

QTEST_MAIN(TestMainWindowServer)
#include "tst_server.moc"
