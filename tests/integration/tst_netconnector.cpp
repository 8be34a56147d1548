/*
 * Tests NetConnection end to end against a real server process. One server is started once in
 * initTestCase; a test that stops, freezes or changes a server starts its own. connect() returns a
 * connection signed on as the demo user. errorNumber() turns a call into 0, the thrown DbError's
 * number, or -1000 when the error has no description. The tests cover queries, objects, the
 * sign-on the connector repeats on reconnect, Xecute and error numbers, and how connects and calls
 * fail on a closed port, an unknown namespace, a stopped server and a frozen one.
 */
#include <database.h>
#include <dbconnection.h>
#include <demosignon.h>
#include <messages.h>
#include <netconnection.h>
#include <testserver.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <csignal>

// Error numbers the server sends (docs/protocol.md).
namespace
{
constexpr int kUnknownClass = 5;
constexpr int kUnknownMember = 6;
constexpr int kArguments = 7;
constexpr int kNotFound = 8;
constexpr int kCommand = 11;
// Connect timeout in ms for most connections; a failed connect to a closed port must end within it
// plus 1000.
constexpr int kConnectMs = 3000;
} // namespace

class TestNetConnector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void registeredUnderProgId();
    void truckTable();
    void unassignedDocuments_data();
    void unassignedDocuments();
    void allDocumentsThroughList();
    void signOnMembers();
    void refusedSignOnOnReconnect_data();
    void refusedSignOnOnReconnect();
    void checkOfAnInactiveUserIsNotRepeated();
    void serverListEntries();
    void xecuteCommandsOfTheClient();
    void errorsCarryNumberAndText_data();
    void errorsCarryNumberAndText();
    void secondClientSeesAssignmentAndHistory();
    void closedPortFailsWithinConnectTimeout();
    void unknownNamespaceFailsConnect();
    void serverGoneIsNoticed();
    void hungServerGivesTimeout();

private:
    // Connected and signed on as the demo user, unless anmelden is false.
    DbConnectionPtr connect(bool anmelden = true);
    int errorNumber(const std::function<void()>& call);

    TestServer m_server;
};

DbConnectionPtr TestNetConnector::connect(bool anmelden)
{
    // The first argument is the connect timeout; the second is how long a call waits for an
    // answer, as hungServerGivesTimeout shows with 300.
    auto connection = std::make_shared<NetConnection>(kConnectMs, 10000);
    // A failed connect or sign-on only warns; the connection is returned anyway, and the test
    // fails at its first call on it.
    if (!connection->Connect(m_server.connectionString()))
        qWarning("%s", qPrintable(connection->lastError()));
    else if (anmelden && !demoAnmelden(*connection))
        qWarning("Anmeldung als ABC misslungen");
    return connection;
}

namespace
{
bool processStopped(qint64 pid)
{
    // Reads the Linux process status file; a missing file (process gone, or no /proc) counts as
    // not stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the state follows the closing parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The name in parentheses may itself hold ')' or blanks, so the last ')' is used. The state
    // letter sits two bytes after it, past one blank, and T means stopped: "123 (srv) T 1" gives
    // T.
    return close >= 0 && line.mid(close + 2, 1) == "T";
}
} // namespace

int TestNetConnector::errorNumber(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DbError& error) {
        // An error without a description maps to -1000, so a test expecting a real number fails
        // when the text is missing; 0 means nothing was thrown.
        return error.description().isEmpty() ? -1000 : error.number();
    }
    return 0;
}

// This server is shared by every test that uses connect().
void TestNetConnector::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
}

void TestNetConnector::registeredUnderProgId()
{
    // Once registered, the registry creates the connector by program id; the dynamic_cast shows
    // that the object made is a NetConnection.
    registerNetConnector();
    DbConnectionPtr connection = DbConnectionRegistry::create(kConnectionProgId);
    QVERIFY(dynamic_cast<NetConnection*>(connection.get()));
    QVERIFY(!connection->IsConnected());
    QVERIFY(connection->Connect(m_server.connectionString()));
    QVERIFY(connection->IsConnected());
    connection->Disconnect();
    QVERIFY(!connection->IsConnected());
    // A second Disconnect on a closed connection must not throw and leaves it disconnected.
    connection->Disconnect();
    QVERIFY(!connection->IsConnected());
}

void TestNetConnector::truckTable()
{
    DbConnectionPtr connection = connect();
    DbResultSetPtr query =
        connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"));
    query->Execute(QStringLiteral("1"));
    // Before the first Next there is no current row, so Column throws NoCurrentRow.
    QCOMPARE(errorNumber([&] { query->Column(1); }), DbErrors::NoCurrentRow);
    QStringList keys;
    QStringList descriptions;
    while (query->Next()) {
        keys.append(query->Column(1).toString());
        descriptions.append(query->Column(2).toString());
    }
    QCOMPARE(keys.size(), 20);
    QCOMPARE(keys.first(), QStringLiteral("01"));
    QCOMPARE(descriptions.first(), QStringLiteral("MAN TGX 18.510 M}ller"));
    QVERIFY(descriptions.contains(QStringLiteral("MAN TGS Kipper \u00F5 3")));
    // Once Next has returned false the cursor is past the end, and Column fails as it did before
    // the first row.
    QCOMPARE(errorNumber([&] { query->Column(1); }), DbErrors::NoCurrentRow);
    // After sys_close, Next returns false rather than throwing.
    query->call(QStringLiteral("sys_close"));
    QVERIFY(!query->Next());
}

void TestNetConnector::unassignedDocuments_data()
{
    QTest::addColumn<QVariant>("from");
    // An empty text and a date 30 days back are both valid lower bounds; only the date row checks
    // each row's date against it.
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("date") << QVariant(QDate::currentDate().addDays(-30));
}

void TestNetConnector::unassignedDocuments()
{
    QFETCH(QVariant, from);
    DbConnectionPtr connection = connect();
    DbResultSetPtr query =
        connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"));
    // The arguments go as one list: company, lower bound, and the document types separated by
    // commas.
    query->Execute(QVariantList{QStringLiteral("1"), from, QStringLiteral("BV,SR,LS")});
    int rows = 0;
    while (query->Next()) {
        ++rows;
        const QString type = query->Column(1).toString();
        QVERIFY(QStringList({"BV", "SR", "LS"}).contains(type));
        bool ok = false;
        // The document number must parse whole and be positive.
        QVERIFY(query->Column(2).toString().toLongLong(&ok) > 0 && ok);
        const QDate date =
            QDate::fromString(query->Column(3).toString(), QStringLiteral("dd.MM.yyyy"));
        QVERIFY(date.isValid());
        if (from.typeId() == QMetaType::QDate)
            QVERIFY(date >= from.toDate());
    }
    // The demo data must give more than 100 unassigned documents.
    QVERIFY(rows > 100);
}

void TestNetConnector::allDocumentsThroughList()
{
    DbConnectionPtr connection = connect();
    DbObjectPtr lkw = connection->ClassObject(QStringLiteral("Auftrag.Lkw"));
    // listelkwtmp returns an id, which the Liste query of QN.XW then takes as its only argument.
    const QVariant listId =
        lkw->call(QStringLiteral("listelkwtmp"),
                  {QStringLiteral("1"), QString(), QStringLiteral("BV,SR,LS,AU")});
    DbResultSetPtr query = connection->OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
    query->Execute(listId);
    int rows = 0;
    int withTruck = 0;
    bool umlaut = false;
    while (query->Next()) {
        ++rows;
        // Each row is one record of five fields separated by backticks: type, number, date, truck
        // description and truck key, as secondClientSeesAssignmentAndHistory expects.
        const QStringList pieces = query->Column(1).toString().split(QLatin1Char('`'));
        QCOMPARE(pieces.size(), 5);
        // Description and key: both or neither.
        QCOMPARE(pieces[3].isEmpty(), pieces[4].isEmpty());
        if (!pieces[3].isEmpty())
            ++withTruck;
        // At least one truck description must hold an umlaut, ß or §, so non-ASCII text goes
        // through the whole path.
        umlaut = umlaut || pieces[3].contains(QRegularExpression(QStringLiteral("[äöüÄÖÜß§]")));
    }
    QVERIFY(rows >= 3000);
    // Some documents have a truck and some do not, so both kinds of record occur.
    QVERIFY(withTruck > 0 && withTruck < rows);
    QVERIFY(umlaut);
    lkw->call(QStringLiteral("sys_close"));
}

void TestNetConnector::signOnMembers()
{
    // A server of its own: the connector repeats a sign-on made before on the same one.
    TestServer server;
    // The server is this test's own, so the sign-on and the reconnect at the end touch no other
    // test's server.
    QVERIFY2(server.start(), qPrintable(server.log()));
    auto connection = std::make_shared<NetConnection>(kConnectMs, 10000);
    QVERIFY(connection->Connect(server.connectionString()));
    DbResultSetPtr query =
        connection->OpenQuery(QStringLiteral("QN.ParPersEdv"), QStringLiteral("UserViaPasswort"));
    // The arguments are password, company and an empty third value; the first column of the row is
    // the user's code.
    query->Execute(QStringLiteral("demo"), QStringLiteral("1"), QString());
    QVERIFY(query->Next());
    QCOMPARE(query->Column(1).toString(), QStringLiteral("ABC"));

    // Before the password check the user object tells only whether it is active;
    // its password it never tells.
    DbObjectPtr user =
        connection->OpenById(QStringLiteral("QN.ParPersEdv"), QStringLiteral("1||ABC"));
    QCOMPARE(user->property(QStringLiteral("Aktiv")).toString(), QStringLiteral("J"));
    // Before PasswortPruefen succeeds, PNAME is refused as an unknown member; after the check
    // below it is readable.
    QCOMPARE(errorNumber([&] { user->property(QStringLiteral("PNAME")); }),
             Wire::Error::UnknownMember);
    DbObjectPtr users = connection->ClassObject(QStringLiteral("QN.ParPersEdv"));
    // The check is case-sensitive: "Demo" gives 0 and "demo" gives 1, and only the second signs
    // the connection on.
    QCOMPARE(users->call(QStringLiteral("PasswortPruefen"), {"1||ABC", "Demo"}).toLongLong(), 0);
    QCOMPARE(users->call(QStringLiteral("PasswortPruefen"), {"1||ABC", "demo"}).toLongLong(), 1);
    // Even after a successful check the password property stays hidden.
    QCOMPARE(errorNumber([&] { user->property(QStringLiteral("passwort")); }),
             Wire::Error::UnknownMember);
    QCOMPARE(
        user->call(QStringLiteral("PNAMELogicalToODBC"), {user->property(QStringLiteral("PNAME"))})
            .toString(),
        QStringLiteral("Anna Bäcker"));
    for (const char* name : {"PNR", "ABTNR", "DW", "BERGRP"})
        QVERIFY(!user->property(QString::fromLatin1(name)).toString().isEmpty());

    // Company records have ids made of the company, "||" and the key, as in "1||ABC".
    const QString firma = QStringLiteral("1||");
    DbObjectPtr department =
        connection->OpenById(QStringLiteral("QN.ParPersAbt"),
                             firma + user->property(QStringLiteral("ABTNR")).toString());
    // Property values are turned into display text by the matching LogicalToODBC method;
    // ABTBEZlogicaltoodbc and abtbez show that names match regardless of case.
    QCOMPARE(department
                 ->call(QStringLiteral("ABTBEZlogicaltoodbc"),
                        {department->property(QStringLiteral("abtbez"))})
                 .toString(),
             QStringLiteral("Disposition"));
    QCOMPARE(department->property(QStringLiteral("ABTNR")).toString(), QStringLiteral("10"));
    QCOMPARE(department->property(QStringLiteral("HAbtNr")).toString(), QStringLiteral("1"));
    DbObjectPtr person = connection->OpenById(
        QStringLiteral("QN.PersBasis"), firma + user->property(QStringLiteral("PNR")).toString());
    QCOMPARE(person->property(QStringLiteral("Fax")).toString(),
             QStringLiteral("+49 89 123456-99"));
    QCOMPARE(person
                 ->call(QStringLiteral("EMailLogicalToODBC"),
                        {person->property(QStringLiteral("email"))})
                 .toString(),
             QStringLiteral("anna.bäcker@example.com"));

    // The records the sign-on must reject.
    QCOMPARE(connection->OpenById(QStringLiteral("QN.ParPersEdv"), QStringLiteral("1||INA"))
                 ->property(QStringLiteral("Aktiv"))
                 .toString(),
             QStringLiteral("N"));
    // OAB's ABTNR names no department record and OPE's PNR names no person record; opening either
    // fails with kNotFound.
    const QString noDepartment =
        connection->OpenById(QStringLiteral("QN.ParPersEdv"), QStringLiteral("1||OAB"))
            ->property(QStringLiteral("ABTNR"))
            .toString();
    QCOMPARE(errorNumber([&] {
                 connection->OpenById(QStringLiteral("QN.ParPersAbt"), firma + noDepartment);
             }),
             kNotFound);
    const QString noPerson =
        connection->OpenById(QStringLiteral("QN.ParPersEdv"), QStringLiteral("1||OPE"))
            ->property(QStringLiteral("PNR"))
            .toString();
    QCOMPARE(errorNumber(
                 [&] { connection->OpenById(QStringLiteral("QN.PersBasis"), firma + noPerson); }),
             kNotFound);

    // Connected again (as after the server dropped an idle connection), the
    // connector repeats the check, so the new connection is signed on as well.
    QVERIFY(connection->Connect(server.connectionString()));
    // The truck query needs a sign-on, so a row here proves that the check was repeated on the new
    // connection.
    DbResultSetPtr trucks =
        connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"));
    trucks->Execute(QStringLiteral("1"));
    QVERIFY(trucks->Next());
}

void TestNetConnector::refusedSignOnOnReconnect_data()
{
    QTest::addColumn<QString>("change"); // made on the server while the client was away
    QTest::addColumn<bool>("lost");
    QTest::newRow("nothing changed") << "" << false;
    // Each change touches only the demo user's row and is made while the client is disconnected;
    // the empty change leaves the sign-on intact.
    QTest::newRow("user deactivated") << "UPDATE users SET aktiv = 'N'" << true;
    QTest::newRow("password changed") << "UPDATE users SET password = 'anderes'" << true;
    QTest::newRow("user removed") << "DELETE FROM users" << true;
}

// The connector repeats the last sign-on when it connects again. A check the
// server refuses makes no unreachable server: the connect succeeds, the check
// is forgotten, and the connection says that its sign-on is lost.
void TestNetConnector::refusedSignOnOnReconnect()
{
    QFETCH(QString, change);
    QFETCH(bool, lost);
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    auto connection = std::make_shared<NetConnection>(kConnectMs, 10000);
    QVERIFY(connection->Connect(server.connectionString()));
    QVERIFY(demoAnmelden(*connection));
    QVERIFY(!connection->signOnLost());
    connection->Disconnect();
    if (!change.isEmpty()) {
        const std::unique_ptr<Database> db = server.openNamespace();
        QVERIFY(db);
        QSqlQuery query(db->db());
        // The WHERE clause is appended, so each change hits company 1, code ABC alone.
        QVERIFY2(query.exec(change + " WHERE company = '1' AND code = 'ABC'"),
                 qPrintable(query.lastError().text()));
    }
    const auto trucks = [&] {
        return errorNumber([&] {
            DbResultSetPtr query =
                connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"));
            query->Execute(QStringLiteral("1"));
        });
    };

    // The connect succeeds even when the repeated check is refused, and lastRefusal stays 0: a
    // refused sign-on is not a refused connect.
    QVERIFY2(connection->Connect(server.connectionString()), qPrintable(connection->lastError()));
    QCOMPARE(connection->lastRefusal(), 0);
    QCOMPARE(connection->signOnLost(), lost);
    // Without a sign-on the truck query fails with NotSignedOn.
    QCOMPARE(trucks(), lost ? Wire::Error::NotSignedOn : 0);
    // Forgotten: the next connect repeats nothing and loses nothing.
    QVERIFY(connection->Connect(server.connectionString()));
    QVERIFY(!connection->signOnLost());
    QCOMPARE(trucks(), lost ? Wire::Error::NotSignedOn : 0);
    if (!lost)
        return;
    // Signed on anew (another user), the connection is no longer without its sign-on.
    QVERIFY(connection->Connect(server.connectionString()));
    // A new sign-on as OAB replaces the forgotten one, so the next connect repeats it and the
    // trucks are readable again.
    QVERIFY(demoAnmelden(*connection, QStringLiteral("1||OAB"), QStringLiteral("ohneabt")));
    QCOMPARE(trucks(), 0);
    QVERIFY(connection->Connect(server.connectionString()));
    QVERIFY(!connection->signOnLost());
    QCOMPARE(trucks(), 0);
}

// The right password of an inactive user signs nothing on: the sign-on made
// before it is the one repeated.
void TestNetConnector::checkOfAnInactiveUserIsNotRepeated()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    auto connection = std::make_shared<NetConnection>(kConnectMs, 10000);
    QVERIFY(connection->Connect(server.connectionString()));
    QVERIFY(demoAnmelden(*connection));
    // INA's password is right but the user is inactive; the helper still returns true, yet ABC
    // stays the sign-on repeated at the next Connect.
    QVERIFY(demoAnmelden(*connection, QStringLiteral("1||INA"), QStringLiteral("inaktiv")));
    QVERIFY(connection->Connect(server.connectionString()));
    QVERIFY(!connection->signOnLost());
    DbResultSetPtr query =
        connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"));
    query->Execute(QStringLiteral("1"));
    QVERIFY(query->Next());
}

void TestNetConnector::serverListEntries()
{
    DbConnectionPtr connection = connect();
    DbResultSetPtr query =
        connection->OpenQuery(QStringLiteral("QN.KassaSW"), QStringLiteral("ConnStrg"));
    // The type goes as a short; the first column of the first row is entry "1".
    query->Execute(QVariant::fromValue(short(0)), QString());
    QVERIFY(query->Next());
    QCOMPARE(query->Column(1).toString(), QStringLiteral("1"));
    QVERIFY(!query->Column(2).toString().isEmpty());

    DbObjectPtr entry = connection->OpenById(QStringLiteral("QN.KassaSW"), QStringLiteral("3"));
    QCOMPARE(entry->property(QStringLiteral("sys_ID")).toInt(), 3);
    // The set values stay with the opened object until sys_save; after sys_close, reading any
    // property throws NoObject.
    entry->setProperty(QStringLiteral("Firma"), QStringLiteral("2"));
    entry->setProperty(QStringLiteral("FIL"), QStringLiteral("4"));
    entry->setProperty(QStringLiteral("ip"), QStringLiteral("10.1.2.3"));
    entry->setProperty(QStringLiteral("PORT"), QStringLiteral("1972"));
    entry->setProperty(QStringLiteral("NAMESPACE"), QStringLiteral("ECHT"));
    entry->setProperty(QStringLiteral("Type"), QVariant::fromValue(short(0)));
    entry->call(QStringLiteral("sys_save"));
    entry->call(QStringLiteral("sys_close"));
    QCOMPARE(errorNumber([&] { entry->property(QStringLiteral("ip")); }), DbErrors::NoObject);

    // A second connection reads the saved values, so sys_save wrote them to the server.
    DbConnectionPtr otherConnection = connect();
    DbObjectPtr again =
        otherConnection->OpenById(QStringLiteral("QN.KassaSW"), QStringLiteral("3"));
    QCOMPARE(again->property(QStringLiteral("ip")).toString(), QStringLiteral("10.1.2.3"));
    QCOMPARE(again->property(QStringLiteral("NAMESPACE")).toString(), QStringLiteral("ECHT"));
    QCOMPARE(again->property(QStringLiteral("Firma")).toString(), QStringLiteral("2"));
    // Ids of this class are plain numbers, and 255 has no entry.
    QCOMPARE(errorNumber([&] {
                 connection->OpenById(QStringLiteral("QN.KassaSW"), QStringLiteral("255"));
             }),
             kNotFound);
}

void TestNetConnector::xecuteCommandsOfTheClient()
{
    DbConnectionPtr connection = connect();
    DbObjectPtr windows = connection->ClassObject(QStringLiteral("QN.Windows"));
    const auto xecute = [&](const QString& line) {
        return windows->call(QStringLiteral("Xecute"), {line}).toString();
    };
    // Setting locals gives empty output; only W writes text, and Xecute returns that text.
    QCOMPARE(xecute(QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")), QString());
    QCOMPARE(xecute(QStringLiteral("D ^%XTT")), QString());
    // The second backtick piece of ^FA(0) must be the current year.
    QCOMPARE(xecute(QStringLiteral("S P0=$P(^FA(0),\"`\",2) W P0")),
             QString::number(QDate::currentDate().year()));
    QCOMPARE(xecute(QStringLiteral("W PERSONAL")), QStringLiteral("ABC"));
    // Locals belong to the connection.
    DbConnectionPtr otherConnection = connect();
    DbObjectPtr other = otherConnection->ClassObject(QStringLiteral("QN.Windows"));
    // Locals set on the first connection are unknown on the second, so W PERSONAL fails there with
    // kCommand.
    QCOMPARE(
        errorNumber([&] { other->call(QStringLiteral("Xecute"), {QStringLiteral("W PERSONAL")}); }),
        kCommand);
}

void TestNetConnector::errorsCarryNumberAndText_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("number");
    QTest::newRow("unknown class") << 0 << kUnknownClass;
    QTest::newRow("unknown query") << 1 << kUnknownMember;
    QTest::newRow("unknown method") << 2 << kUnknownMember;
    QTest::newRow("wrong argument count") << 3 << kArguments;
    QTest::newRow("unknown id") << 4 << kNotFound;
    QTest::newRow("syntax error") << 5 << kCommand;
    QTest::newRow("unknown property") << 6 << kUnknownMember;
    QTest::newRow("unsendable value") << 7 << DbErrors::Protocol;
}

void TestNetConnector::errorsCarryNumberAndText()
{
    QFETCH(int, which);
    QFETCH(int, number);
    DbConnectionPtr connection = connect();
    // The calls are picked by the row's which column, so their order must match
    // errorsCarryNumberAndText_data.
    const std::function<void()> calls[] = {
        // A class object costs no round trip: an unknown class fails with its first call.
        [&] { connection->ClassObject(QStringLiteral("QN.Nix"))->call(QStringLiteral("nix")); },
        [&] {
            connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("Nix"))
                ->Execute(QStringLiteral("1"));
        },
        [&] {
            connection->ClassObject(QStringLiteral("Auftrag.Lkw"))->call(QStringLiteral("nix"));
        },
        [&] {
            // setlkwnr takes four arguments, as secondClientSeesAssignmentAndHistory shows; a
            // single one gives kArguments.
            connection->ClassObject(QStringLiteral("Auftrag.Lkw"))
                ->call(QStringLiteral("setlkwnr"), {QStringLiteral("1")});
        },
        [&] { connection->OpenById(QStringLiteral("QN.ParPersEdv"), QStringLiteral("1||NIX")); },
        [&] {
            // "S X=" has nothing after the equals sign, and the server rejects it as a command
            // error.
            connection->ClassObject(QStringLiteral("QN.Windows"))
                ->call(QStringLiteral("Xecute"), {QStringLiteral("S X=")});
        },
        [&] {
            connection->OpenById(QStringLiteral("QN.KassaSW"), QStringLiteral("1"))
                ->property(QStringLiteral("Nix"));
        },
        [&] {
            // A QByteArray argument fails with DbErrors::Protocol rather than with a number from
            // the server's list.
            connection->ClassObject(QStringLiteral("QN.Windows"))
                ->call(QStringLiteral("Xecute"), {QVariant(QByteArray("x"))});
        },
    };
    QCOMPARE(errorNumber(calls[which]), number);
    // The connection survives its errors.
    QVERIFY(connection->IsConnected());
    // A plain Xecute after the failure proves that the connection still answers.
    QCOMPARE(connection->ClassObject(QStringLiteral("QN.Windows"))
                 ->call(QStringLiteral("Xecute"), {QStringLiteral("W 1")})
                 .toString(),
             QStringLiteral("1"));
}

void TestNetConnector::secondClientSeesAssignmentAndHistory()
{
    DbConnectionPtr first = connect();
    DbResultSetPtr unassigned =
        first->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"));
    unassigned->Execute(QStringLiteral("1"), QString(), QStringLiteral("SR"));
    QVERIFY(unassigned->Next());
    const QString type = unassigned->Column(1).toString();
    const qint64 number = unassigned->Column(2).toLongLong();
    // The document key is the type, two blanks, and the number zero-padded to eight digits: SR and
    // 4711 give "SR  00004711".
    const QString key = type + QStringLiteral("  %1").arg(number, 8, 10, QLatin1Char('0'));
    const QDate date =
        QDate::fromString(unassigned->Column(3).toString(), QStringLiteral("dd.MM.yyyy"));
    unassigned->call(QStringLiteral("sys_close"));

    DbObjectPtr windows = first->ClassObject(QStringLiteral("QN.Windows"));
    // FIRMA, FIL and PERSONAL are set on this connection before the assignment; the history row
    // checked below records ABC as personal.
    windows->call(QStringLiteral("Xecute"), {QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")});
    DbObjectPtr lkw = first->ClassObject(QStringLiteral("Auftrag.Lkw"));
    // Assigns the document to truck 01 of company 1, with the document's date.
    lkw->call(QStringLiteral("setlkwnr"), {QStringLiteral("1"), key, QStringLiteral("01"), date});

    DbConnectionPtr second = connect();
    // The second connection lists SR documents from that date on, so the assigned one must appear
    // there, now with a truck description and key.
    const QVariant listId = second->ClassObject(QStringLiteral("Auftrag.Lkw"))
                                ->call(QStringLiteral("listelkwtmp"),
                                       {QStringLiteral("1"), date, QStringLiteral("SR")});
    DbResultSetPtr list = second->OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
    list->Execute(listId);
    QString record;
    // The loop stops at the first record that starts with the type and the number.
    while (list->Next() && record.isEmpty()) {
        if (list->Column(1).toString().startsWith(QStringLiteral("SR`%1`").arg(number)))
            record = list->Column(1).toString();
    }
    QCOMPARE(record, QStringLiteral("SR`%1`%2`MAN TGX 18.510 Müller`01")
                         .arg(number)
                         .arg(date.toString(QStringLiteral("dd.MM.yyyy"))));

    // The history row, read straight from the namespace's database.
    {
        const std::unique_ptr<Database> db = m_server.openNamespace();
        QVERIFY(db);
        QSqlQuery query(db->db());
        query.prepare(QStringLiteral("SELECT personal, old_truck, new_truck FROM assignment_history"
                                     " WHERE doc_type = ? AND doc_number = ?"));
        query.addBindValue(type);
        query.addBindValue(number);
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ABC"));
        // The document had no truck before, so old_truck is NULL.
        QVERIFY(query.value(1).isNull());
        QCOMPARE(query.value(2).toString(), QStringLiteral("01"));
    }
}

void TestNetConnector::closedPortFailsWithinConnectTimeout()
{
    QTcpServer probe;
    // Listening and then closing gives a local port on which nothing listens.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    NetConnection connection(kConnectMs, 1000);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!connection.Connect(QStringLiteral("cn_iptcp:127.0.0.1[%1]:QUARNO").arg(port)));
    // The refused connect must return within the connect timeout plus one second.
    QVERIFY(timer.elapsed() < kConnectMs + 1000);
    QVERIFY(!connection.lastError().isEmpty());
    // An unreachable server is not a refusal: lastRefusal stays 0, unlike with an unknown
    // namespace.
    QCOMPARE(connection.lastRefusal(), 0);
    QVERIFY(!connection.IsConnected());
    // Without a connection even ClassObject throws NotConnected.
    QCOMPARE(errorNumber([&] { connection.ClassObject(QStringLiteral("QN.Windows")); }),
             DbErrors::NotConnected);
}

void TestNetConnector::unknownNamespaceFailsConnect()
{
    NetConnection connection(kConnectMs, 1000);
    QVERIFY(!connection.Connect(m_server.connectionString(QStringLiteral("GIBTSNICHT"))));
    QVERIFY(connection.lastError().contains(QLatin1String("GIBTSNICHT")));
    // Refused by the server for good, not unreachable.
    QCOMPARE(connection.lastRefusal(), Wire::Error::UnknownNamespace);
    QVERIFY(!connection.IsConnected());
    // The refused connect must create no database file and no namespace under the unknown name.
    QVERIFY(!QFile::exists(QDir(m_server.dataDir()).filePath(QStringLiteral("GIBTSNICHT.sqlite"))));
    QVERIFY(!m_server.openNamespace(QStringLiteral("GIBTSNICHT")));
    // A malformed string fails with the parser's message rather than with a connect attempt.
    QVERIFY(!connection.Connect(QStringLiteral("kein Verbindungsstring")));
    QVERIFY(connection.lastError().startsWith(QStringLiteral("Ungültiger Verbindungsstring")));
}

void TestNetConnector::serverGoneIsNoticed()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    NetConnection connection(kConnectMs, 5000);
    QVERIFY(connection.Connect(server.connectionString()));
    DbObjectPtr windows = connection.ClassObject(QStringLiteral("QN.Windows"));
    QVERIFY(server.stop());
    // The connection notices the stopped server on its own, without any call, within two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!connection.IsConnected(), 2000);
    QCOMPARE(errorNumber([&] { windows->call(QStringLiteral("Xecute"), {QStringLiteral("W 1")}); }),
             DbErrors::NotConnected);
    // Disconnecting a connection that is already lost, twice over, must not throw.
    connection.Disconnect();
    connection.Disconnect();
    // The server's log must show that it shut down.
    QVERIFY(server.log().contains(QLatin1String("Server beendet")));
}

void TestNetConnector::hungServerGivesTimeout()
{
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.log()));
    // The 300 ms reply timeout keeps the call to the frozen server short.
    NetConnection connection(kConnectMs, 300);
    QVERIFY(connection.Connect(server.connectionString()));
    DbObjectPtr windows = connection.ClassObject(QStringLiteral("QN.Windows"));
    ::kill(pid_t(server.processId()), SIGSTOP);
    // The stop arrives asynchronously: wait until the process really stands still,
    // or it may still answer the call below.
    QTRY_VERIFY_WITH_TIMEOUT(processStopped(server.processId()), 5000);
    // The call waits 300 ms for the stopped process and gives Timeout. The process is resumed
    // before the check, so a failing comparison cannot leave it frozen.
    const int number =
        errorNumber([&] { windows->call(QStringLiteral("Xecute"), {QStringLiteral("W 1")}); });
    ::kill(pid_t(server.processId()), SIGCONT);
    QCOMPARE(number, DbErrors::Timeout);
    // A timed-out call drops the connection.
    QVERIFY(!connection.IsConnected());
    // A frozen server also fails a connect, within the connect timeout.
    ::kill(pid_t(server.processId()), SIGSTOP);
    // The listening socket may still accept while the process stands still, so this connect must
    // fail through its own 300 ms connect timeout.
    NetConnection late(300, 300);
    const bool connected = late.Connect(server.connectionString());
    ::kill(pid_t(server.processId()), SIGCONT);
    QVERIFY(!connected);
    // Once resumed, the same server takes the first connection again.
    QVERIFY(connection.Connect(server.connectionString()));
}

QTEST_GUILESS_MAIN(TestNetConnector)
#include "tst_netconnector.moc"
