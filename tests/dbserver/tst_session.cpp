#include "demofixture.h"

#include <messages.h>
#include <session.h>
#include <wirevalue.h>

#include <QCborArray>
#include <QCborMap>

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void helloOpensNamespace();
    void failedHelloEndsConnection_data();
    void failedHelloEndsConnection();
    void requestBeforeHelloEndsConnection();
    void malformedRequestsGetErrors_data();
    void malformedRequestsGetErrors();
    void rowsComeInBatches();
    void closedResultSetIsGone();
    void oldestResultSetIsDropped();
    void storedObjectRoundTrip();

private:
    QCborMap request(const QString& op,
                     std::initializer_list<std::pair<QString, QCborValue>> fields = {});
    QCborMap send(const QCborMap& request, bool* close = nullptr);
    void hello();

    std::unique_ptr<DemoFixture> m_fixture;
    std::unique_ptr<Session> m_session;
    qint64 m_id = 0;
};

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

QCborMap TestSession::send(const QCborMap& request, bool* close)
{
    bool ignored = false;
    return m_session->handle(request, close ? close : &ignored);
}

void TestSession::hello()
{
    const QCborMap response = send(request(
        QStringLiteral("hello"),
        {{QStringLiteral("version"), 1}, {QStringLiteral("namespace"), QStringLiteral("QUARNO")}}));
    QVERIFY(response.value(Wire::Key::Ok).toBool());
}

void TestSession::init()
{
    m_session.reset();
    m_fixture = std::make_unique<DemoFixture>();
    QVERIFY(m_fixture->setUp());
    m_fixture->database.reset();
    m_session = std::make_unique<Session>(m_fixture->storage, Wire::kDefaultMaxMessageSize);
}

void TestSession::helloOpensNamespace()
{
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
    QCOMPARE(response.value(Wire::Key::Ok).toBool(true), false);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    QVERIFY(!response.value(Wire::Key::ErrorText).toString().isEmpty());
    QCOMPARE(m_fixture->storage.namespaces(), QStringList{QStringLiteral("QUARNO")});
}

void TestSession::requestBeforeHelloEndsConnection()
{
    bool close = false;
    const QCborMap response = send(request(QStringLiteral("ping")), &close);
    QVERIFY(close);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NoHello);
}

void TestSession::malformedRequestsGetErrors_data()
{
    QTest::addColumn<QCborValue>("message");
    QTest::addColumn<int>("number");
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
    const QCborMap response = m_session->handle(message, &close);
    QVERIFY(!close);
    QCOMPARE(response.value(Wire::Key::Ok).toBool(true), false);
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), number);
    // The session goes on.
    QVERIFY(send(request(QStringLiteral("ping"))).value(Wire::Key::Ok).toBool());
}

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
    QVERIFY(handle > 0);
    while (response.value(Wire::Key::More).toBool()) {
        response = send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handle},
                                                          {QStringLiteral("batch"), 8}}));
        QVERIFY(response.value(Wire::Key::Ok).toBool());
        take();
    }
    QCOMPARE(keys.size(), 20);
    QCOMPARE(keys.first(), QStringLiteral("01"));
    QCOMPARE(keys.last(), QStringLiteral("20"));
    // Delivered in full: the handle is gone.
    QCOMPARE(send(request(QStringLiteral("fetch"), {{QStringLiteral("handle"), handle}}))
                 .value(Wire::Key::ErrorNumber)
                 .toInteger(),
             Wire::Error::UnknownHandle);
}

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

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
