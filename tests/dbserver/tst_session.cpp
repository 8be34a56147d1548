/*
 * Drives a Session directly, with no socket, over the storage of a DemoFixture. Each test builds
 * CBOR request maps, passes them to Session::handle or handleGroup, and checks the response maps
 * and the close flag. init gives every test a fresh fixture and session. Most tests begin with
 * hello, which opens namespace QUARNO and usually signs on as 1||ABC through a password check.
 * request and errorOf number requests with the growing m_id, and rowsOf follows a query's handle
 * with fetches until no more rows are announced. The tests cover the handshake, malformed
 * requests, batches and handles, the gate before sign-on, per-company refusals, size and memory
 * limits, exact texts and grouped changes.
 */
#include "demofixture.h"

#include <datafile.h>
#include <messages.h>
#include <resultmemory.h>
#include <session.h>
#include <wirevalue.h>

#include <QCborArray>
#include <QCborMap>
#include <QSqlError>
#include <QSqlQuery>

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void helloOpensNamespace();
    void failedHelloEndsConnection_data();
    void failedHelloEndsConnection();
    void requestBeforeHelloEndsConnection();
    void groupBeforeHelloEndsConnection();
    void malformedRequestsGetErrors_data();
    void malformedRequestsGetErrors();
    void rowsComeInBatches();
    void closedResultSetIsGone();
    void oldestResultSetIsDropped();
    void storedObjectRoundTrip();
    void signOnGate_data();
    void signOnGate();
    void passwordCheck();
    void otherCompanyIsRefused_data();
    void otherCompanyIsRefused();
    void signOnAnewForAnotherCompany();
    void responsesStayWithinMaximum();
    void textsAreStoredExactly_data();
    void resultMemoryIsBounded();
    void textsAreStoredExactly();
    void historyNamesSignedOnUser();
    void groupStoresEachRequestOnItsOwn_data();
    void groupStoresEachRequestOnItsOwn();

private:
    // All rows of a query, each row's values joined by "|".
    QStringList rowsOf(const QString& className, const QString& query, const QCborArray& args);
    QCborMap request(const QString& op,
                     std::initializer_list<std::pair<QString, QCborValue>> fields = {});
    QCborMap send(const QCborMap& request, bool* close = nullptr);
    // Says hello and, unless anmelden is false, signs on as the demo user.
    void hello(bool anmelden = true);
    qint64 passwortPruefen(const QString& id, const QString& passwort);
    int errorOf(const QCborMap& request);

    // Recreated by init for every test, together with the session built on its storage.
    std::unique_ptr<DemoFixture> m_fixture;
    std::unique_ptr<Session> m_session;
    // The last request id handed out. Ids grow through the whole test, and responses are compared
    // against them.
    qint64 m_id = 0;
};

// Builds a request with op, a fresh id and the given fields in that order. QCborMap::insert
// replaces an existing key, so a field named like op or id would override it.
QCborMap TestSession::request(const QString& op,
                              std::initializer_list<std::pair<QString, QCborValue>> fields)
{
    QCborMap map;
    map.insert(Wire::Key::Op, op);
    map.insert(Wire::Key::Id, ++m_id);
    for (const auto& field : fields)
        map.insert(field.first, field.second);
    return map;
}

// Without a close flag from the caller, a local one takes the value, so handle always gets a valid
// pointer.
QCborMap TestSession::send(const QCborMap& request, bool* close)
{
    bool ignored = false;
    return m_session->handle(request, close ? close : &ignored);
}

// QVERIFY and QCOMPARE return only from this helper. A caller goes on after a failed hello, but
// the test is already marked failed.
void TestSession::hello(bool anmelden)
{
    const QCborMap response = send(request(
        QStringLiteral("hello"),
        {{QStringLiteral("version"), 1}, {QStringLiteral("namespace"), QStringLiteral("QUARNO")}}));
    QVERIFY(response.value(Wire::Key::Ok).toBool());
    if (anmelden)
        QCOMPARE(passwortPruefen("1||ABC", "demo"), 1);
}

// Invokes PasswortPruefen of QN.ParPersEdv with id and password, and returns one number. A
// successful call gives the method's value: 1 if the password fits, 0 if not. A failed call gives
// its error number negated, for example -NotFound for an unknown user.
qint64 TestSession::passwortPruefen(const QString& id, const QString& passwort)
{
    const QCborMap response = send(request(
        QStringLiteral("invoke"), {{QStringLiteral("class"), QStringLiteral("QN.ParPersEdv")},
                                   {QStringLiteral("method"), QStringLiteral("PasswortPruefen")},
                                   {QStringLiteral("args"), QCborArray{id, passwort}}}));
    return response.value(Wire::Key::Ok).toBool()
               ? response.value(Wire::Key::Value).toInteger()
               : -response.value(Wire::Key::ErrorNumber).toInteger();
}

// 0 for success, else the error number.
int TestSession::errorOf(const QCborMap& message)
{
    // Maps built by message() carry no id, so a fresh one is set on a copy. The caller's map can
    // then be sent again, as signOnGate does.
    QCborMap withId = message;
    withId.insert(Wire::Key::Id, ++m_id);
    const QCborMap response = send(withId);
    return response.value(Wire::Key::Ok).toBool()
               ? 0
               : int(response.value(Wire::Key::ErrorNumber).toInteger());
}

QStringList TestSession::rowsOf(const QString& className, const QString& query,
                                const QCborArray& args)
{
    QStringList rows;
    // The query gives no batch size, so long results may arrive over several fetches.
    QCborMap response = send(request(QStringLiteral("query"), {{QStringLiteral("class"), className},
                                                               {QStringLiteral("query"), query},
                                                               {QStringLiteral("args"), args}}));
    for (;;) {
        for (const QCborValue row : response.value(Wire::Key::Rows).toArray()) {
            QStringList values;
            for (const QCborValue value : row.toArray())
                values.append(value.isInteger() ? QString::number(value.toInteger())
                                                : value.toString());
            rows.append(values.join(u'|'));
        }
        // An error response has no More field, so the loop also ends there, with the rows gathered
        // so far.
        if (!response.value(Wire::Key::More).toBool())
            return rows;
        // Each fetch uses the handle from the latest response.
        response = send(request(QStringLiteral("fetch"),
                                {{QStringLiteral("handle"), response.value(Wire::Key::Handle)}}));
    }
}

void TestSession::init()
{
    // The old session goes first, before the fixture whose storage it was constructed with is
    // replaced.
    m_session.reset();
    m_fixture = std::make_unique<DemoFixture>();
    QVERIFY(m_fixture->setUp());
    m_fixture->database.reset();
    // Every test uses this session with the default maximum message size, except the two that
    // build sessions of their own.
    m_session = std::make_unique<Session>(m_fixture->storage, Wire::kDefaultMaxMessageSize);
}

void TestSession::helloOpensNamespace()
{
    // close starts true to show that a successful hello clears it.
    bool close = true;
    const QCborMap response = send(
        request(QStringLiteral("hello"), {{QStringLiteral("version"), 1},
                                          {QStringLiteral("namespace"), QStringLiteral("quarno")}}),
        &close);
    QVERIFY(!close);
    QCOMPARE(response.value(Wire::Key::Id).toInteger(), m_id);
    QCOMPARE(response.value(Wire::Key::Namespace).toString(), QStringLiteral("QUARNO"));
    QCOMPARE(response.value(Wire::Key::Version).toInteger(), 1);
    QVERIFY(m_session->isOpen());
    QVERIFY(send(request(QStringLiteral("ping"))).value(Wire::Key::Ok).toBool());
}

// Each row is a hello the server must refuse fatally. "../QUARNO" tests that a namespace cannot
// name a path. A version sent as text is Malformed, not a wrong version.
void TestSession::failedHelloEndsConnection_data()
{
    QTest::addColumn<QCborValue>("version");
    QTest::addColumn<QString>("ns");
    QTest::addColumn<int>("number");
    QTest::newRow("unknown namespace") << QCborValue(1) << "NIX" << Wire::Error::UnknownNamespace;
    QTest::newRow("path as namespace")
        << QCborValue(1) << "../QUARNO" << Wire::Error::UnknownNamespace;
    QTest::newRow("future version") << QCborValue(2) << "QUARNO" << Wire::Error::Version;
    QTest::newRow("version as text")
        << QCborValue(QStringLiteral("1")) << "QUARNO" << Wire::Error::Malformed;
}

void TestSession::failedHelloEndsConnection()
{
    QFETCH(QCborValue, version);
    QFETCH(QString, ns);
    QFETCH(int, number);
    bool close = false;
    const QCborMap response =
        send(request(QStringLiteral("hello"),
                     {{QStringLiteral("version"), version}, {QStringLiteral("namespace"), ns}}),
             &close);
    QVERIFY(close);
    // A fatal error answers no request: id 0.
    QCOMPARE(response.value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(response.value(Wire::Key::Ok).toBool(true), false);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    QVERIFY(!response.value(Wire::Key::ErrorText).toString().isEmpty());
    // No failed hello leaves a new namespace behind: the storage still lists only QUARNO.
    QCOMPARE(m_fixture->storage.namespaces(), QStringList{QStringLiteral("QUARNO")});
}

// Any request other than hello, here a ping, ends the connection with NoHello and id 0.
void TestSession::requestBeforeHelloEndsConnection()
{
    bool close = false;
    const QCborMap response = send(request(QStringLiteral("ping")), &close);
    QVERIFY(close);
    QCOMPARE(response.value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NoHello);
}

// Changes that would be stored together end the connection just as well when
// no hello came first: one fatal answer, nothing after it.
void TestSession::groupBeforeHelloEndsConnection()
{
    // A CBOR value with tag 1004, holding a date as text.
    const QCborValue day(QCborKnownTags(1004), QStringLiteral("2026-03-01"));
    QList<QCborValue> group;
    for (int i = 0; i < 3; ++i)
        group.append(
            request(QStringLiteral("invoke"),
                    {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                     {QStringLiteral("method"), QStringLiteral("setlkwnr")},
                     {QStringLiteral("args"), QCborArray{"1", "LS  00000001", "01", day}}}));
    bool close = false;
    const QList<QCborMap> responses = m_session->handleGroup(group, &close);
    QVERIFY(close);
    // A single fatal answer for the whole group of three requests.
    QCOMPARE(responses.size(), 1);
    QCOMPARE(responses.first().value(Wire::Key::Id).toInteger(-1), 0);
    QCOMPARE(responses.first().value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NoHello);
}

void TestSession::malformedRequestsGetErrors_data()
{
    QTest::addColumn<QCborValue>("message");
    QTest::addColumn<int>("number");
    // badArgs carries args as a string instead of a list. bytesArg and tooMany copy it and replace
    // args. noClass opens an object without a class. 4711 is a handle this session never issued.
    QCborMap unknownOp;
    unknownOp.insert(Wire::Key::Op, QStringLiteral("drop"));
    unknownOp.insert(Wire::Key::Id, 5);
    QCborMap noId;
    noId.insert(Wire::Key::Op, QStringLiteral("ping"));
    QCborMap badArgs;
    badArgs.insert(Wire::Key::Op, QStringLiteral("invoke"));
    badArgs.insert(Wire::Key::Id, 5);
    badArgs.insert(Wire::Key::ClassName, QStringLiteral("QN.Windows"));
    badArgs.insert(Wire::Key::Method, QStringLiteral("Xecute"));
    badArgs.insert(Wire::Key::Args, QStringLiteral("W 1"));
    QCborMap bytesArg = badArgs;
    bytesArg.insert(Wire::Key::Args, QCborArray{QCborValue(QByteArray("W 1"))});
    QCborMap tooMany = badArgs;
    tooMany.insert(Wire::Key::Args, QCborArray{QStringLiteral("W 1"), 2});
    QCborMap noClass;
    noClass.insert(Wire::Key::Op, QStringLiteral("open"));
    noClass.insert(Wire::Key::Id, 5);
    noClass.insert(Wire::Key::ObjectId, QStringLiteral("1||ABC"));
    QCborMap unknownHandle;
    unknownHandle.insert(Wire::Key::Op, QStringLiteral("fetch"));
    unknownHandle.insert(Wire::Key::Id, 5);
    unknownHandle.insert(Wire::Key::Handle, 4711);
    QTest::newRow("not a map") << QCborValue(QCborArray{1, 2}) << Wire::Error::Malformed;
    QTest::newRow("unknown op") << QCborValue(unknownOp) << Wire::Error::UnknownOp;
    QTest::newRow("no id") << QCborValue(noId) << Wire::Error::Malformed;
    QTest::newRow("args not a list") << QCborValue(badArgs) << Wire::Error::Malformed;
    // Errors in the form of the request count as Malformed. A list whose elements do not fit the
    // method gives Arguments instead.
    QTest::newRow("argument of unknown type") << QCborValue(bytesArg) << Wire::Error::Arguments;
    QTest::newRow("too many arguments") << QCborValue(tooMany) << Wire::Error::Arguments;
    QTest::newRow("class missing") << QCborValue(noClass) << Wire::Error::Malformed;
    QTest::newRow("unknown handle") << QCborValue(unknownHandle) << Wire::Error::UnknownHandle;
}

void TestSession::malformedRequestsGetErrors()
{
    QFETCH(QCborValue, message);
    QFETCH(int, number);
    hello();
    bool close = true;
    // handle takes the raw QCborValue, so the row that is not a map reaches it unchanged.
    const QCborMap response = m_session->handle(message, &close);
    QVERIFY(!close);
    QCOMPARE(response.value(Wire::Key::Ok).toBool(true), false);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    // The session goes on.
    QVERIFY(send(request(QStringLiteral("ping"))).value(Wire::Key::Ok).toBool());
}

// ParLkw of company 1 yields 20 rows of two columns from the demo data. With batch 8 they arrive
// as 8, 8 and 4, and Left reads 12 and then 4.
void TestSession::rowsComeInBatches()
{
    hello();
    QCborMap response = send(
        request(QStringLiteral("query"), {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                                          {QStringLiteral("query"), QStringLiteral("ParLkw")},
                                          {QStringLiteral("args"), QCborArray{QStringLiteral("1")}},
                                          {QStringLiteral("batch"), 8}}));
    QCOMPARE(response.value(Wire::Key::Columns).toInteger(), 2);
    QStringList keys;
    const auto take = [&] {
        for (const QCborValue row : response.value(Wire::Key::Rows).toArray())
            keys.append(row.toArray().at(0).toString());
    };
    take();
    const qint64 handle = response.value(Wire::Key::Handle).toInteger();
    // The first response already carries a positive handle, because more rows follow.
    QVERIFY(handle > 0);
    while (response.value(Wire::Key::More).toBool()) {
        // What is left, so that a client can send its fetches ahead.
        QCOMPARE(response.value(Wire::Key::Left).toInteger(), 20 - keys.size());
        response = send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handle},
                                                          {QStringLiteral("batch"), 8}}));
        QVERIFY(response.value(Wire::Key::Ok).toBool());
        take();
    }
    QCOMPARE(keys.size(), 20);
    QCOMPARE(keys.first(), QStringLiteral("01"));
    QCOMPARE(keys.last(), QStringLiteral("20"));
    // The last batch carries no Left, and after it the handle is released.
    QVERIFY(!response.contains(Wire::Key::Left));
    // Delivered in full: the handle is gone.
    QCOMPARE(send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handle}}))
                 .value(Wire::Key::ErrorNumber)
                 .toInteger(),
             Wire::Error::UnknownHandle);
}

// Batch 1 keeps the result set open, so close has a handle to release.
void TestSession::closedResultSetIsGone()
{
    hello();
    const QCborMap response = send(
        request(QStringLiteral("query"), {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                                          {QStringLiteral("query"), QStringLiteral("ParLkw")},
                                          {QStringLiteral("args"), QCborArray{QStringLiteral("1")}},
                                          {QStringLiteral("batch"), 1}}));
    const qint64 handle = response.value(Wire::Key::Handle).toInteger();
    QVERIFY(send(request(QStringLiteral("close"), {{QStringLiteral("handle"), handle}}))
                .value(Wire::Key::Ok)
                .toBool());
    QCOMPARE(send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handle}}))
                 .value(Wire::Key::ErrorNumber)
                 .toInteger(),
             Wire::Error::UnknownHandle);
}

// kMaxResultSets + 1 queries with batch 1 each keep their set open. The first one is dropped to
// make room, and the newest still answers.
void TestSession::oldestResultSetIsDropped()
{
    hello();
    QList<qint64> handles;
    for (int i = 0; i <= Session::kMaxResultSets; ++i)
        handles.append(send(request(QStringLiteral("query"),
                                    {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                                     {QStringLiteral("query"), QStringLiteral("ParLkw")},
                                     {QStringLiteral("args"), QCborArray{QStringLiteral("1")}},
                                     {QStringLiteral("batch"), 1}}))
                           .value(Wire::Key::Handle)
                           .toInteger());
    QCOMPARE(send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handles.first()}}))
                 .value(Wire::Key::ErrorNumber)
                 .toInteger(),
             Wire::Error::UnknownHandle);
    QVERIFY(send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handles.last()}}))
                .value(Wire::Key::Ok)
                .toBool());
}

// NAMESPACE of object 2 of QN.KassaSW is saved and read back. Type is never sent and is expected
// as 0; toInteger(-1) makes an absent Type fail the comparison.
void TestSession::storedObjectRoundTrip()
{
    hello();
    QCborMap props;
    props.insert(QStringLiteral("NAMESPACE"), QStringLiteral("ANDERS"));
    QVERIFY(send(request(QStringLiteral("save"),
                         {{QStringLiteral("class"), QStringLiteral("QN.KassaSW")},
                          {QStringLiteral("oid"), QStringLiteral("2")},
                          {QStringLiteral("props"), props}}))
                .value(Wire::Key::Ok)
                .toBool());
    const QCborMap opened = send(
        request(QStringLiteral("open"), {{QStringLiteral("class"), QStringLiteral("QN.KassaSW")},
                                         {QStringLiteral("oid"), QStringLiteral("2")}}));
    QCOMPARE(opened.value(Wire::Key::Props).toMap().value(QStringLiteral("NAMESPACE")).toString(),
             QStringLiteral("ANDERS"));
    QCOMPARE(opened.value(Wire::Key::Props).toMap().value(QStringLiteral("Type")).toInteger(-1), 0);
}

namespace
{
// Builds a request without an id. invoke names a method, query names a query, and every other op
// names an object id. call also gets PNAMELogicalToODBC as its method, which callers may replace.
// save carries the value as props, every other op as args.
QCborMap message(const QString& op, const QString& className, const QString& member,
                 const QCborValue& args = QCborArray())
{
    QCborMap map;
    map.insert(Wire::Key::Op, op);
    map.insert(Wire::Key::ClassName, className);
    if (op == QLatin1String("invoke"))
        map.insert(Wire::Key::Method, member);
    else if (op == QLatin1String("query"))
        map.insert(Wire::Key::Query, member);
    else
        map.insert(Wire::Key::ObjectId, member);
    if (op == QLatin1String("call"))
        map.insert(Wire::Key::Method, QStringLiteral("PNAMELogicalToODBC"));
    map.insert(op == QLatin1String("save") ? Wire::Key::Props : Wire::Key::Args, args);
    return map;
}
} // namespace

// Before a password check has signed it on, a connection gets what connecting,
// the sign-on and the server list window need, and nothing else.
void TestSession::signOnGate_data()
{
    QTest::addColumn<QCborMap>("message");
    // before is the answer with no sign-on, after is the answer after signing on as 1||ABC; 0
    // means success.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const int refused = Wire::Error::NotSignedOn;
    const QString users = QStringLiteral("QN.ParPersEdv");
    const QString servers = QStringLiteral("QN.KassaSW");
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    const QString windows = QStringLiteral("QN.Windows");
    QCborMap ping;
    ping.insert(Wire::Key::Op, QStringLiteral("ping"));
    QCborMap cls;
    cls.insert(Wire::Key::Op, QStringLiteral("class"));
    cls.insert(Wire::Key::ClassName, lkw);
    QCborMap unknownOp;
    unknownOp.insert(Wire::Key::Op, QStringLiteral("drop"));
    QCborMap serverProps;
    serverProps.insert(QStringLiteral("Firma"), QStringLiteral("1"));
    QCborMap userProps;
    userProps.insert(QStringLiteral("Aktiv"), QStringLiteral("J"));
    QCborMap passwordProps;
    passwordProps.insert(QStringLiteral("passwort"), QStringLiteral("neu"));
    const QCborValue day(QCborKnownTags(1004), QStringLiteral("2026-03-01"));

    QTest::newRow("ping") << ping << 0 << 0;
    QTest::newRow("class") << cls << 0 << 0;
    // Setting FIRMA, FIL and PERSONAL through Xecute is let through before sign-on.
    QTest::newRow("context command")
        << message("invoke", windows, "Xecute", QCborArray{"S FIRMA=1,FIL=0,PERSONAL=\"ABC\""}) << 0
        << 0;
    QTest::newRow("read WJ") << message("invoke", windows, "Xecute",
                                        QCborArray{"S P0=$P(^FA(0),\"`\",2) W P0"})
                             << 0 << 0;
    // Of the globals the sign-on reads only the "WJ" value; the others hold what
    // signed-on users wrote, and the company's name.
    QTest::newRow("read WJ with $GET")
        << message("invoke", windows, "Xecute", QCborArray{"W $G(^FA(0))"}) << 0 << 0;
    QTest::newRow("read the company name")
        << message("invoke", windows, "Xecute", QCborArray{"W ^FA(1)"}) << refused << 0;
    QTest::newRow("read another global")
        << message("invoke", windows, "Xecute", QCborArray{"W $G(^X(1),\"-\")"}) << refused << 0;
    QTest::newRow("read below the WJ value")
        << message("invoke", windows, "Xecute", QCborArray{"W $G(^FA(0,1),\"-\")"}) << refused << 0;
    QTest::newRow("locals") << message("invoke", windows, "Xecute", QCborArray{"S A(1)=2 W A(1)"})
                            << 0 << 0;
    // Writing a global is refused as a command error, not as NotSignedOn, and is allowed after
    // sign-on.
    QTest::newRow("write a global")
        << message("invoke", windows, "Xecute", QCborArray{"S ^FA(9)=1"})
        << int(Wire::Error::Command) << 0;
    QTest::newRow("UserViaPasswort")
        << message("query", users, "UserViaPasswort", QCborArray{"demo", "1", ""}) << 0 << 0;
    QTest::newRow("ConnStrg") << message("query", servers, "ConnStrg", QCborArray{0, ""}) << 0 << 0;
    QTest::newRow("open server entry") << message("open", servers, "1") << 0 << 0;
    // The server list is read before the sign-on; a stranger rewriting an entry
    // would send everyone's passwords to a server of his.
    QTest::newRow("save server entry")
        << message("save", servers, "1", serverProps) << refused << 0;
    QCborMap callServerEntry = message("call", servers, "1");
    callServerEntry.insert(Wire::Key::Method, QStringLiteral("sys_save"));
    QTest::newRow("call server entry") << callServerEntry << refused << 0;
    QTest::newRow("open user") << message("open", users, "1||ABC") << 0 << 0;
    QTest::newRow("ParLkw") << message("query", lkw, "ParLkw", QCborArray{"1"}) << refused << 0;
    QTest::newRow("ListeLkw") << message("query", lkw, "ListeLkw", QCborArray{"1", "", "LS"})
                              << refused << 0;
    QTest::newRow("listelkwtmp") << message("invoke", lkw, "listelkwtmp", QCborArray{"1", "", "LS"})
                                 << refused << 0;
    // After sign-on the gate lets Liste through, and the row expects UnknownHandle from the member
    // itself.
    QTest::newRow("Liste") << message("query", "QN.XW", "Liste", QCborArray{1}) << refused
                           << int(Wire::Error::UnknownHandle);
    // "kaputt" is not a document key. After sign-on setlkwnr rejects the value, while before it
    // the gate answers first.
    QTest::newRow("setlkwnr") << message("invoke", lkw, "setlkwnr",
                                         QCborArray{"1", "kaputt", "01", day})
                              << refused << int(Wire::Error::InvalidValue);
    QTest::newRow("open department") << message("open", "QN.ParPersAbt", "1||10") << refused << 0;
    QTest::newRow("open person") << message("open", "QN.PersBasis", "1||100") << refused << 0;
    QTest::newRow("user method") << message("call", users, "1||ABC", QCborArray{"x"}) << refused
                                 << 0;
    // Users come from the company's data file; nobody saves one through the
    // protocol, not even "Aktiv" of a deactivated colleague.
    QTest::newRow("save user") << message("save", users, "1||ABC", userProps) << refused
                               << int(Wire::Error::UnknownMember);
    QTest::newRow("save inactive user") << message("save", users, "1||INA", userProps) << refused
                                        << int(Wire::Error::UnknownMember);
    QTest::newRow("save password") << message("save", users, "1||ABC", passwordProps) << refused
                                   << int(Wire::Error::UnknownMember);
    // What the gate does not list it refuses: an unknown operation, class or
    // member gets 16 before the sign-on, and says what it is only after it.
    QTest::newRow("unknown op") << unknownOp << refused << int(Wire::Error::UnknownOp);
    QTest::newRow("unknown class") << message("invoke", "QN.Nix", "Xecute", QCborArray{"W 1"})
                                   << refused << int(Wire::Error::UnknownClass);
    QTest::newRow("unknown query of the server list")
        << message("query", servers, "Alle", QCborArray{}) << refused
        << int(Wire::Error::UnknownMember);
}

void TestSession::signOnGate()
{
    // errorOf gives each send a fresh id, so the same map is sent before and after the password
    // check.
    QFETCH(QCborMap, message);
    QFETCH(int, before);
    QFETCH(int, after);
    hello(false);
    QCOMPARE(errorOf(message), before);
    QCOMPARE(passwortPruefen("1||ABC", "demo"), 1);
    QCOMPARE(errorOf(message), after);
}

void TestSession::passwordCheck()
{
    hello(false);
    // ParLkw of company 1 serves as the probe of whether the connection is signed on.
    const QCborMap parLkw = message("query", "Auftrag.Lkw", "ParLkw", QCborArray{"1"});
    // Exact and case-sensitive; an unknown user is no object.
    QCOMPARE(passwortPruefen("1||ABC", "Demo"), 0);
    QCOMPARE(passwortPruefen("1||ABC", ""), 0);
    QCOMPARE(passwortPruefen("2||ABC", "demo"), -Wire::Error::NotFound);
    QCOMPARE(passwortPruefen("1||XYZ", "demo"), -Wire::Error::NotFound);
    // Another company's password (XYZ of company 2 has "demo" too) is not this user's.
    QCOMPARE(passwortPruefen("1||OAB", "demo"), 0);
    // An inactive user's password fits, but signs nobody on.
    QCOMPARE(passwortPruefen("1||INA", "inaktiv"), 1);
    // No check so far signed on an active user, so the probe is still refused.
    QCOMPARE(errorOf(parLkw), Wire::Error::NotSignedOn);

    // Before the sign-on a user tells only whether it is active.
    QCborMap open = message("open", "QN.ParPersEdv", "1||ABC");
    open.insert(Wire::Key::Id, ++m_id);
    QCborMap response = send(open);
    // Only the key Aktiv is present before sign-on, and Partial marks the answer as incomplete.
    QCOMPARE(response.value(Wire::Key::Props).toMap().keys(),
             QList<QCborValue>{QStringLiteral("Aktiv")});
    QVERIFY(response.value(Wire::Key::Partial).toBool());

    // M]L is an active user of company 1 whose password fits, so this check signs the connection
    // on.
    QCOMPARE(passwortPruefen("1||M]L", "mueller"), 1);
    QCOMPARE(errorOf(parLkw), 0);
    // Signed on, it gives all properties but the password.
    open.insert(Wire::Key::Id, ++m_id);
    response = send(open);
    const QCborMap props = response.value(Wire::Key::Props).toMap();
    QVERIFY(props.contains(QStringLiteral("PNAME")));
    QVERIFY(!props.contains(QStringLiteral("passwort")));
    QVERIFY(!response.contains(Wire::Key::Partial));
    // A wrong password later does not sign the connection off.
    QCOMPARE(passwortPruefen("1||ABC", "falsch"), 0);
    QCOMPARE(errorOf(parLkw), 0);
}

// A connection works for the company of the user who signed it on: another
// company's documents, trucks and stored objects are refused with 16, in
// whatever form the request names the company. A sign-on anew for the other
// company turns it round.
void TestSession::otherCompanyIsRefused_data()
{
    QTest::addColumn<QCborMap>("message");
    // Numbers are answers to the row's message: 0 for success, otherwise the error number.
    QTest::addColumn<int>("forCompany1"); // the answer signed on as 1||ABC
    QTest::addColumn<int>("forCompany2"); // and as 2||XYZ
    const int refused = Wire::Error::NotSignedOn;
    const QString lkw = QStringLiteral("Auftrag.Lkw");
    const QCborValue day(QCborKnownTags(1004), QStringLiteral("2026-03-01"));
    QCborMap department;
    department.insert(QStringLiteral("abtbez"), QStringLiteral("Disposition"));
    QCborMap closeUser = message("call", "QN.ParPersEdv", "2||XYZ");
    closeUser.insert(Wire::Key::Method, QStringLiteral("sys_close"));

    QTest::newRow("ParLkw") << message("query", lkw, "ParLkw", QCborArray{"2"}) << refused << 0;
    QTest::newRow("ParLkw, company as integer")
        << message("query", lkw, "ParLkw", QCborArray{2}) << refused << 0;
    QTest::newRow("ParLkw of the own company")
        << message("query", lkw, "ParLkw", QCborArray{"1"}) << 0 << refused;
    // " 2" with a blank is not taken as company 2, so it is refused for both companies.
    QTest::newRow("ParLkw, company with a blank")
        << message("query", lkw, "ParLkw", QCborArray{" 2"}) << refused << refused;
    QTest::newRow("ListeLkw") << message("query", lkw, "ListeLkw", QCborArray{"2", "", "LS"})
                              << refused << 0;
    QTest::newRow("listelkwtmp") << message("invoke", lkw, "listelkwtmp", QCborArray{"2", "", "LS"})
                                 << refused << 0;
    QTest::newRow("Verlauf") << message("query", lkw, "Verlauf", QCborArray{"2", "LS  00000001"})
                             << refused << 0;
    QTest::newRow("setlkwnr") << message("invoke", lkw, "setlkwnr",
                                         QCborArray{"2", "kaputt", "01", day})
                              << refused << int(Wire::Error::InvalidValue);
    QTest::newRow("open department") << message("open", "QN.ParPersAbt", "2||10") << refused << 0;
    QTest::newRow("save department")
        << message("save", "QN.ParPersAbt", "2||10", department) << refused << 0;
    QTest::newRow("open person") << message("open", "QN.PersBasis", "2||200") << refused << 0;
    QTest::newRow("user method") << message("call", "QN.ParPersEdv", "2||XYZ", QCborArray{"x"})
                                 << refused << 0;
    QTest::newRow("close a user") << closeUser << refused << 0;
    // What the sign-on needs stays open, for every company.
    QTest::newRow("UserViaPasswort")
        << message("query", "QN.ParPersEdv", "UserViaPasswort", QCborArray{"demo", "2", ""}) << 0
        << 0;
    QTest::newRow("open user") << message("open", "QN.ParPersEdv", "2||XYZ") << 0 << 0;
    // A request that names no company the way the member takes it fails as before.
    QTest::newRow("company missing") << message("query", lkw, "ParLkw", QCborArray{})
                                     << int(Wire::Error::Arguments) << int(Wire::Error::Arguments);
    QTest::newRow("company as date") << message("query", lkw, "ParLkw", QCborArray{day})
                                     << int(Wire::Error::Arguments) << int(Wire::Error::Arguments);
}

// One session is signed on as 1||ABC and then anew as 2||XYZ, and the same message is tried after
// each.
void TestSession::otherCompanyIsRefused()
{
    QFETCH(QCborMap, message);
    QFETCH(int, forCompany1);
    QFETCH(int, forCompany2);
    hello(false);
    QCOMPARE(passwortPruefen("1||ABC", "demo"), 1);
    QCOMPARE(errorOf(message), forCompany1);
    QCOMPARE(passwortPruefen("2||XYZ", "demo"), 1);
    QCOMPARE(errorOf(message), forCompany2);
}

// The client's "Datei -> Login" into another company on a connection signed on
// for the first one: the other company's user is found by password and opened
// partly, its password checked; a failed check leaves the first sign-on whole,
// a successful one signs the connection on for the other company.
void TestSession::signOnAnewForAnotherCompany()
{
    hello(false);
    QCOMPARE(passwortPruefen("1||ABC", "demo"), 1);
    const QCborMap trucks1 = message("query", "Auftrag.Lkw", "ParLkw", QCborArray{"1"});
    const QCborMap trucks2 = message("query", "Auftrag.Lkw", "ParLkw", QCborArray{"2"});
    // While company 1 is signed on, UserViaPasswort finds XYZ in company 2 by password.
    QCOMPARE(rowsOf("QN.ParPersEdv", "UserViaPasswort", QCborArray{"demo", "2", ""}),
             QStringList{"XYZ"});
    const auto openUser = [this] {
        QCborMap open = message("open", "QN.ParPersEdv", "2||XYZ");
        open.insert(Wire::Key::Id, ++m_id);
        return send(open);
    };
    QCborMap response = openUser();
    QCOMPARE(response.value(Wire::Key::Props).toMap().keys(),
             QList<QCborValue>{QStringLiteral("Aktiv")});
    QVERIFY(response.value(Wire::Key::Partial).toBool());

    // A wrong password for 2||XYZ leaves the sign-on for company 1 in place.
    QCOMPARE(passwortPruefen("2||XYZ", "falsch"), 0);
    QCOMPARE(errorOf(trucks1), 0);
    QCOMPARE(errorOf(trucks2), int(Wire::Error::NotSignedOn));

    QCOMPARE(passwortPruefen("2||XYZ", "demo"), 1);
    response = openUser();
    QVERIFY(response.value(Wire::Key::Props).toMap().contains(QStringLiteral("PNAME")));
    QVERIFY(!response.contains(Wire::Key::Partial));
    QCOMPARE(errorOf(trucks2), 0);
    // The sign-on anew replaces company 1, whose trucks are refused again.
    QCOMPARE(errorOf(trucks1), int(Wire::Error::NotSignedOn));
}

// No response frame is larger than the maximum message size: batches end
// before it, and any other answer that would exceed it fails with 13.
void TestSession::responsesStayWithinMaximum()
{
    // 4096 bytes is small enough that both a single answer and a batch reach the limit.
    constexpr qint64 maximum = 4096;
    const auto sizeOf = [](const QCborMap& response) {
        return qint64(response.toCborValue().toCbor().size());
    };
    const QCborMap liste =
        message("query", "Auftrag.Lkw", "ListeLkw", QCborArray{"1", "", "BV,SR,LS,AU"});
    hello();
    QCborMap all = liste;
    all.insert(Wire::Key::Id, ++m_id);
    all.insert(Wire::Key::Batch, Wire::kMaxBatchRows);
    // With the default maximum, one batch of kMaxBatchRows holds more than 1000 rows. That count
    // is what the small session must reach across its batches.
    const qsizetype expected = send(all).value(Wire::Key::Rows).toArray().size();
    QVERIFY(expected > 1000);

    // A new session with the 4096-byte limit replaces the old one, so hello must be sent again.
    m_session = std::make_unique<Session>(m_fixture->storage, maximum);
    hello();
    // A starts as 1000 characters, and A_A_A_A_A_A joins six copies, 6000 characters. The written
    // value cannot fit into a 4096-byte answer.
    QCborMap write = message(
        "invoke", "QN.Windows", "Xecute",
        QCborArray{
            QStringLiteral("S A=\"%1\" S A=A_A_A_A_A_A W A").arg(QString(1000, QLatin1Char('x')))});
    write.insert(Wire::Key::Id, ++m_id);
    QCborMap response = send(write);
    QVERIFY(sizeOf(response) <= maximum);
    // The error answer itself stays within the limit and keeps the request's id, and the session
    // goes on.
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::TooLarge);
    QCOMPARE(response.value(Wire::Key::Id).toInteger(), m_id);
    QVERIFY(send(request(QStringLiteral("ping"))).value(Wire::Key::Ok).toBool());

    all.insert(Wire::Key::Id, ++m_id);
    response = send(all);
    const QCborValue handle = response.value(Wire::Key::Handle);
    qsizetype rows = 0;
    for (;;) {
        QVERIFY(response.value(Wire::Key::Ok).toBool());
        // Each batch ends before its frame would pass the maximum, so the same rows come in more,
        // smaller batches.
        QVERIFY2(sizeOf(response) <= maximum, qPrintable(QString::number(sizeOf(response))));
        rows += response.value(Wire::Key::Rows).toArray().size();
        if (!response.value(Wire::Key::More).toBool())
            break;
        response = send(
            request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handle},
                                              {QStringLiteral("batch"), Wire::kMaxBatchRows}}));
    }
    QCOMPARE(rows, expected);
}

void TestSession::textsAreStoredExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    // The rows expect a leading U+FFFE or U+FEFF back unchanged, even when U+FEFF is the whole
    // text or sits inside it.
    QTest::newRow("plain") << QStringLiteral("M}ller") << 0;
    QTest::newRow("leading U+FFFE") << (QChar(0xFFFE) + QStringLiteral("M}ller")) << 0;
    QTest::newRow("leading U+FEFF") << (QChar(0xFEFF) + QStringLiteral("M}ller")) << 0;
    QTest::newRow("only U+FEFF") << QString(QChar(0xFEFF)) << 0;
    QTest::newRow("U+FEFF inside")
        << (QStringLiteral("M}") + QChar(0xFEFF) + QStringLiteral("ller")) << 0;
    // A character outside the BMP is a surrogate pair in QString and must come back as the same
    // pair.
    QTest::newRow("outside the BMP") << QStringLiteral("Lkw \U0001F69A") << 0;
    // PostgreSQL holds no NUL in a text: refused on both engines alike.
    QTest::newRow("NUL inside") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                                << int(Wire::Error::InvalidValue);
}

// Every text goes in and comes out as sent, through each path that stores one:
// a saved property, a global set by "Xecute". PERSONAL, which "Xecute" sets, never
// reaches the history.
void TestSession::textsAreStoredExactly()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    hello();
    const auto errorText = [](const QCborMap& response) {
        return response.value(Wire::Key::ErrorText).toString();
    };

    QCborMap props;
    props.insert(QStringLiteral("NAMESPACE"), text);
    QCborMap save = message("save", "QN.KassaSW", "2", props);
    save.insert(Wire::Key::Id, ++m_id);
    QCborMap response = send(save);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    const QCborMap open = send(
        request(QStringLiteral("open"), {{QStringLiteral("class"), QStringLiteral("QN.KassaSW")},
                                         {QStringLiteral("oid"), QStringLiteral("2")}}));
    const QString stored =
        open.value(Wire::Key::Props).toMap().value(QStringLiteral("NAMESPACE")).toString();
    // For the NUL row the save is refused, and the stored value must hold no NUL.
    if (number == 0)
        QCOMPARE(stored, text);
    else
        QVERIFY(!stored.contains(QChar(0)));

    // A string literal holds every character but the quote.
    QCborMap set = message("invoke", "QN.Windows", "Xecute",
                           QCborArray{QStringLiteral("S ^X(\"%1\")=\"%1\"").arg(text)});
    set.insert(Wire::Key::Id, ++m_id);
    response = send(set);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    // $G with "-" as default makes a missing global read as "-", which does not equal the text.
    QCborMap get = message("invoke", "QN.Windows", "Xecute",
                           QCborArray{QStringLiteral("W $G(^X(\"%1\"),\"-\")").arg(text)});
    get.insert(Wire::Key::Id, ++m_id);
    response = send(get);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    if (number == 0)
        QCOMPARE(response.value(Wire::Key::Value).toString(), text);
    // A refused text must not surface as an unterminated string literal in the error text.
    QVERIFY2(number == 0 || !errorText(response).contains(QLatin1String("unterminated")),
             qPrintable(errorText(response)));

    // The history row of an assignment names the signed-on user, whatever PERSONAL holds.
    const QCborValue day(QCborKnownTags(1004), QStringLiteral("2026-03-15"));
    QCborMap personal = message("invoke", "QN.Windows", "Xecute",
                                QCborArray{QStringLiteral("S PERSONAL=\"%1\"").arg(text)});
    personal.insert(Wire::Key::Id, ++m_id);
    QVERIFY(send(personal).value(Wire::Key::Ok).toBool());
    QCborMap assign =
        message("invoke", "Auftrag.Lkw", "setlkwnr", QCborArray{"1", "LS  123456789", "01", day});
    assign.insert(Wire::Key::Id, ++m_id);
    response = send(assign);
    QVERIFY(response.value(Wire::Key::Ok).toBool());
    QString error;
    // The history is checked through a full export of the namespace, opened apart from the
    // session.
    const std::unique_ptr<Database> db = m_fixture->storage.open(QStringLiteral("QUARNO"), &error);
    QVERIFY2(db, qPrintable(error));
    const QByteArray exported = DataFile::exportAll(db->db(), db->passwords());
    // Exactly one history line, for the assignment just made. The document key "LS  123456789"
    // appears in it as LS and 123456789, next to ABC.
    QCOMPARE(exported.count("\nHISTORY\t"), 1);
    QVERIFY(exported.contains("\tABC\t1\tLS\t123456789\t"));
}

// The history names the user whose password check signed the connection on,
// as stored, and the next one after a sign-on anew; what the client sets as
// PERSONAL does not count, and a failed check changes nothing.
void TestSession::historyNamesSignedOnUser()
{
    hello(false);
    QCOMPARE(passwortPruefen("1||ABC", "demo"), 1);
    const QString key = QStringLiteral("LS  123456789");
    const QCborValue day(QCborKnownTags(1004), QStringLiteral("2026-03-15"));
    const auto assign = [&](const QString& truck) {
        QCOMPARE(
            errorOf(message("invoke", "Auftrag.Lkw", "setlkwnr", QCborArray{"1", key, truck, day})),
            0);
    };
    // PERSONAL is set to CHEF, which the history rows must ignore.
    QCOMPARE(errorOf(message("invoke", "QN.Windows", "Xecute",
                             QCborArray{"S FIRMA=1,FIL=0,PERSONAL=\"CHEF\""})),
             0);
    assign("01");
    QCOMPARE(passwortPruefen("1||M]L", "mueller"), 1);
    assign("02");
    QCOMPARE(passwortPruefen("1||ABC", "falsch"), 0);
    // Right password, but inactive: signs nobody on.
    QCOMPARE(passwortPruefen("1||INA", "inaktiv"), 1);
    assign("03");
    QStringList users;
    // Verlauf rows are newest first, as "time|user|old|new". Fields 1 and 3 give the user and the
    // new truck.
    for (const QString& row : rowsOf("Auftrag.Lkw", "Verlauf", QCborArray{"1", key}))
        users.append(row.section(u'|', 1, 1) + u'>' + row.section(u'|', 3, 3));
    // 03 still names M]L: neither the failed ABC check nor the inactive user's check changed the
    // signed-on user.
    QCOMPARE(users, (QStringList{"M]L>03", "M]L>02", "ABC>01"}));
}

// What result sets and lists take is bounded per connection (the least
// recently used sets go first) and for the whole server (then a query that
// does not fit is refused with 17).
void TestSession::resultMemoryIsBounded()
{
    // Sends hello and signs on as 1||ABC on a session other than m_session.
    const auto open = [this](Session& session) {
        bool close = false;
        QCborMap hello;
        hello.insert(Wire::Key::Op, QStringLiteral("hello"));
        hello.insert(Wire::Key::Id, ++m_id);
        hello.insert(Wire::Key::Version, 1);
        hello.insert(Wire::Key::Namespace, QStringLiteral("QUARNO"));
        QVERIFY(session.handle(hello, &close).value(Wire::Key::Ok).toBool());
        QCborMap check =
            message("invoke", "QN.ParPersEdv", "PasswortPruefen", QCborArray{"1||ABC", "demo"});
        check.insert(Wire::Key::Id, ++m_id);
        QCOMPARE(session.handle(check, &close).value(Wire::Key::Value).toInteger(), 1);
    };
    // A result set of all documents without truck, one row delivered.
    const auto query = [this](Session& session) {
        bool close = false;
        QCborMap liste =
            message("query", "Auftrag.Lkw", "ListeLkw", QCborArray{"1", "", "BV,SR,LS,AU"});
        liste.insert(Wire::Key::Id, ++m_id);
        liste.insert(Wire::Key::Batch, 1);
        return session.handle(liste, &close);
    };
    // Returns the fetch's error number, or 0 on success.
    const auto fetch = [this](Session& session, const QCborValue& handle) {
        bool close = false;
        QCborMap map;
        map.insert(Wire::Key::Op, QStringLiteral("fetch"));
        map.insert(Wire::Key::Id, ++m_id);
        map.insert(Wire::Key::Handle, handle);
        map.insert(Wire::Key::Batch, 1);
        return int(session.handle(map, &close).value(Wire::Key::ErrorNumber).toInteger());
    };

    // A probe session with an unbounded ResultMemory measures what one open ListeLkw set takes.
    // The block ends the probe session before the others are built.
    qint64 one = 0;
    {
        ResultMemory probe(std::numeric_limits<qint64>::max());
        Session session(m_fixture->storage, Wire::kDefaultMaxMessageSize, &probe);
        open(session);
        QVERIFY(query(session).value(Wire::Key::More).toBool());
        one = probe.used();
        QVERIFY(one > 10000);
    }
    // The server allows 3.5 sets and each session 2.5, so a session keeps two sets and the server
    // three.
    ResultMemory server(one * 7 / 2);
    Session a(m_fixture->storage, Wire::kDefaultMaxMessageSize, &server, one * 5 / 2);
    Session b(m_fixture->storage, Wire::kDefaultMaxMessageSize, &server, one * 5 / 2);
    Session c(m_fixture->storage, Wire::kDefaultMaxMessageSize, &server, one * 5 / 2);
    open(a);
    open(b);
    open(c);
    // a holds two sets; a third drops its least recently used one.
    const QCborValue first = query(a).value(Wire::Key::Handle);
    const QCborValue second = query(a).value(Wire::Key::Handle);
    // Fetching first makes second the least recently used set, so the third query drops second,
    // not first.
    QCOMPARE(fetch(a, first), 0);
    const QCborValue third = query(a).value(Wire::Key::Handle);
    QCOMPARE(fetch(a, second), int(Wire::Error::UnknownHandle));
    QCOMPARE(fetch(a, first), 0);
    QCOMPARE(fetch(a, third), 0);
    // a holds two sets, first and third, and the server counts exactly these.
    QCOMPARE(server.used(), 2 * one);
    // b gets the room that is left; c, holding nothing it could drop, is refused.
    QVERIFY(query(b).value(Wire::Key::Ok).toBool());
    QCOMPARE(query(c).value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::ResultMemory);
    QVERIFY(server.used() <= server.limit());
    // Lists count too: one list of all documents is more than what is left.
    QCborMap list =
        message("invoke", "Auftrag.Lkw", "listelkwtmp", QCborArray{"1", "", "BV,SR,LS,AU"});
    list.insert(Wire::Key::Id, ++m_id);
    bool close = false;
    QCOMPARE(c.handle(list, &close).value(Wire::Key::ErrorNumber).toInteger(),
             Wire::Error::ResultMemory);
    QVERIFY(server.used() <= server.limit());
}

// Changes that arrive together are stored with one commit, each in its own
// savepoint: a refused one leaves the others stored with their history, a
// later one sees the earlier ones, and the answers keep their ids and order.
void TestSession::groupStoresEachRequestOnItsOwn_data()
{
    // Per request: document (index into the first unassigned documents),
    // truck, truck expected ("-" for none sent), and the answer: 0 or the error.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("trucks"); // of documents 0..3 afterwards
    // A document whose history row the database refuses, after its truck was
    // changed (-1: none).
    QTest::addColumn<int>("broken");
    // Calls read as "document truck expected", for example "1 02 05" sets truck 02 on document 1
    // if it holds 05. Answers are 8 for an unknown truck, 18 when the document holds another truck
    // than expected, and 10 when storing fails.
    QTest::newRow("all taken") << QStringList{"0 01 -", "1 02 -", "2 03 -", "3 04 -"}
                               << QList<int>{0, 0, 0, 0} << QStringList{"01", "02", "03", "04"}
                               << -1;
    QTest::newRow("unknown truck in the middle")
        << QStringList{"0 01 -", "1 77 -", "2 03 -", "3 04 -"} << QList<int>{0, 8, 0, 0}
        << QStringList{"01", "", "03", "04"} << -1;
    QTest::newRow("changed meanwhile in the middle")
        << QStringList{"0 01 -", "1 02 05", "2 03 -"} << QList<int>{0, 18, 0}
        << QStringList{"01", "", "03", ""} << -1;
    QTest::newRow("storage fails halfway through one in the middle")
        << QStringList{"0 01 -", "1 02 -", "2 03 -"} << QList<int>{0, 10, 0}
        << QStringList{"01", "", "03", ""} << 1;
    // Document 0 gets 01, then 05 with 01 expected. Document 1 gets 02, then 06 with 05 expected,
    // which fails with 18 because it holds 02.
    QTest::newRow("a later change sees an earlier one")
        << QStringList{"0 01 -", "1 02 -", "0 05 01", "1 06 05"} << QList<int>{0, 0, 0, 18}
        << QStringList{"05", "02", "", ""} << -1;
}

void TestSession::groupStoresEachRequestOnItsOwn()
{
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, trucks);
    QFETCH(int, broken);
    hello();
    // The first four documents without a truck, each row as "type|number|date|…".
    const QStringList unassigned =
        rowsOf(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"), QCborArray{"1", "", "LS"})
            .mid(0, 4);
    QCOMPARE(unassigned.size(), 4);
    QStringList keys;
    QList<QDate> dates;
    for (const QString& row : unassigned) {
        const QStringList values = row.split(u'|');
        // Type, two blanks and the number padded to eight digits, so LS and 1 give "LS  00000001".
        keys.append(values.at(0) + QStringLiteral("  ") + values.at(1).rightJustified(8, u'0'));
        dates.append(QDate::fromString(values.at(2), QStringLiteral("dd.MM.yyyy")));
    }
    // A trigger on assignment_history refuses the history row of the chosen document after its
    // truck was changed. The savepoint must undo that change while the others stay stored.
    if (broken >= 0) {
        QString error;
        const std::unique_ptr<Database> database =
            m_fixture->storage.open(QStringLiteral("QUARNO"), &error);
        QVERIFY2(database, qPrintable(error));
        const QString number = unassigned.at(broken).section(u'|', 1, 1);
        // PostgreSQL needs a trigger function, while the other engine takes a trigger with WHEN
        // and RAISE(ABORT).
        const QStringList statements =
            m_fixture->storage.isPostgres()
                ? QStringList{QStringLiteral(
                                  "CREATE FUNCTION refuse_history() RETURNS trigger LANGUAGE "
                                  "plpgsql AS $$ BEGIN IF NEW.doc_number = %1 THEN RAISE "
                                  "EXCEPTION 'kaputt'; END IF; RETURN NEW; END $$")
                                  .arg(number),
                              QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                             "assignment_history FOR EACH ROW EXECUTE FUNCTION "
                                             "refuse_history()")}
                : QStringList{QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                             "assignment_history WHEN NEW.doc_number = %1 BEGIN "
                                             "SELECT RAISE(ABORT, 'kaputt'); END")
                                  .arg(number)};
        for (const QString& statement : statements) {
            QSqlQuery query(database->db());
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
    }

    QList<QCborValue> group;
    for (const QString& call : calls) {
        const QStringList parts = call.split(u' ');
        const int document = parts.at(0).toInt();
        QCborArray args{"1", keys.at(document), parts.at(1),
                        WireValue::fromVariant(dates.at(document)).value()};
        if (parts.at(2) != QLatin1String("-"))
            args.append(parts.at(2));
        group.append(request(QStringLiteral("invoke"),
                             {{QStringLiteral("class"), QStringLiteral("Auftrag.Lkw")},
                              {QStringLiteral("method"), QStringLiteral("setlkwnr")},
                              {QStringLiteral("args"), args}}));
        // The test only means something when every request qualifies for a group, per
        // Session::joinsGroup.
        QVERIFY(Session::joinsGroup(group.last()));
    }
    bool close = true;
    const QList<QCborMap> responses = m_session->handleGroup(group, &close);
    QVERIFY(!close);
    QCOMPARE(responses.size(), calls.size());
    for (qsizetype i = 0; i < responses.size(); ++i) {
        // Answers keep the ids and the order of the requests.
        QCOMPARE(responses.at(i).value(Wire::Key::Id), group.at(i).toMap().value(Wire::Key::Id));
        QCOMPARE(responses.at(i).value(Wire::Key::Ok).toBool()
                     ? 0
                     : int(responses.at(i).value(Wire::Key::ErrorNumber).toInteger()),
                 answers.at(i));
    }
    for (int document = 0; document < 4; ++document) {
        // Newest first: "time|user|old|new".
        const QStringList history = rowsOf(QStringLiteral("Auftrag.Lkw"), QStringLiteral("Verlauf"),
                                           QCborArray{"1", keys.at(document)});
        QStringList changes;
        for (const QString& row : history)
            changes.prepend(row.section(u'|', 2));
        QStringList expected;
        QString truck;
        // Only successful calls for this document are expected, each as previous truck and new
        // truck. For "0 01 -" then "0 05 01" document 0 expects "|01" and "01|05".
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QStringList parts = calls.at(i).split(u' ');
            if (parts.at(0).toInt() == document && answers.at(i) == 0) {
                expected.append(truck + u'|' + parts.at(1));
                truck = parts.at(1);
            }
        }
        QCOMPARE(truck, trucks.at(document));
        QCOMPARE(changes, expected);
    }
    // The documents' trucks: those without one are still in the list of unassigned ones.
    const QStringList still = rowsOf(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"),
                                     QCborArray{"1", "", "LS"});
    // A document without a truck is still listed as unassigned, and one with a truck is not.
    for (int document = 0; document < 4; ++document)
        QCOMPARE(still.contains(unassigned.at(document)), trucks.at(document).isEmpty());
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
