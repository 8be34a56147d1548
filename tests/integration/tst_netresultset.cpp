#include <dberror.h>
#include <messages.h>
#include <netchannel.h>
#include <netconnectionstring.h>
#include <netresultset.h>
#include <testserver.h>

#include <QTest>

// A result set against a real server, batch by batch: the fetches it sends
// ahead while its rows are read must leave rows, errors and the connection
// exactly as if each batch had been asked for when it was reached.
class TestNetResultSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rowsAcrossBatches_data();
    void rowsAcrossBatches();
    void closedMidwayLeavesConnectionClean_data();
    void closedMidwayLeavesConnectionClean();
    void errorOfBatchSentAheadComesWithItsRows();

private:
    // A channel of its own, signed on as the demo user.
    std::shared_ptr<NetChannel> channel();
    // The documents without a truck, read in batches of this many rows.
    QStringList documents(const std::shared_ptr<NetChannel>& channel, int batchRows);
    // Reads the rest of a result set of documents.
    static QStringList rest(NetResultSet& query);
    // The truck keys and a command answer: what a connection used on after a result set gives.
    void connectionAnswersRightly(const std::shared_ptr<NetChannel>& channel);

    TestServer m_server;
    QStringList m_all; // the documents in one batch
};

namespace
{
const QVariantList kDocumentArgs{QStringLiteral("1"), QString(), QStringLiteral("BV,SR,LS,AU")};

std::unique_ptr<NetResultSet> documentQuery(const std::shared_ptr<NetChannel>& channel,
                                            int batchRows)
{
    auto query = std::make_unique<NetResultSet>(channel, QStringLiteral("Auftrag.Lkw"),
                                                QStringLiteral("ListeLkw"), batchRows);
    query->Execute(kDocumentArgs);
    return query;
}

constexpr int kEnd = -1000; // no error: the rows ended

int errorNumber(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DbError& error) {
        return error.number();
    }
    return 0;
}
} // namespace

std::shared_ptr<NetChannel> TestNetResultSet::channel()
{
    auto channel = std::make_shared<NetChannel>(3000, 10000);
    QString error;
    const std::optional<NetAddress> address =
        parseConnectionString(m_server.connectionString(), &error);
    if (!address || !channel->open(*address, &error)) {
        qWarning("%s", qPrintable(error));
        return channel;
    }
    QCborMap signOn;
    signOn.insert(Wire::Key::Op, Wire::Op::Invoke);
    signOn.insert(Wire::Key::ClassName, QStringLiteral("QN.ParPersEdv"));
    signOn.insert(Wire::Key::Method, QStringLiteral("PasswortPruefen"));
    signOn.insert(Wire::Key::Args, QCborArray{QStringLiteral("1||ABC"), QStringLiteral("demo")});
    if (channel->request(signOn).value(Wire::Key::Value).toInteger() != 1)
        qWarning("Anmeldung als ABC misslungen");
    return channel;
}

QStringList TestNetResultSet::rest(NetResultSet& query)
{
    QStringList rows;
    while (query.Next())
        rows.append(query.Column(1).toString() + u' ' + query.Column(2).toString() + u' ' +
                    query.Column(3).toString());
    return rows;
}

QStringList TestNetResultSet::documents(const std::shared_ptr<NetChannel>& channel, int batchRows)
{
    return rest(*documentQuery(channel, batchRows));
}

void TestNetResultSet::connectionAnswersRightly(const std::shared_ptr<NetChannel>& channel)
{
    NetResultSet trucks(channel, QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"), 3);
    trucks.Execute(QVariantList{QStringLiteral("1")});
    QStringList keys;
    while (trucks.Next())
        keys.append(trucks.Column(1).toString());
    QCOMPARE(keys.size(), 20);
    QCOMPARE(keys.first(), QStringLiteral("01"));
    QCOMPARE(keys.last(), QStringLiteral("20"));

    QCborMap write;
    write.insert(Wire::Key::Op, Wire::Op::Invoke);
    write.insert(Wire::Key::ClassName, QStringLiteral("QN.Windows"));
    write.insert(Wire::Key::Method, QStringLiteral("Xecute"));
    write.insert(Wire::Key::Args, QCborArray{QStringLiteral("W \"a\"_\"b\"")});
    QCOMPARE(channel->request(write).value(Wire::Key::Value).toString(), QStringLiteral("ab"));
}

void TestNetResultSet::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
    m_all = documents(channel(), Wire::kMaxBatchRows);
    // Enough rows for many batches of every size below.
    QVERIFY(m_all.size() > 100);
}

void TestNetResultSet::rowsAcrossBatches_data()
{
    QTest::addColumn<int>("batchRows");
    QTest::newRow("1 row") << 1;
    QTest::newRow("7 rows") << 7;
    QTest::newRow("half") << int(m_all.size() / 2);
    QTest::newRow("one row short of the whole") << int(m_all.size() - 1);
    QTest::newRow("the whole") << int(m_all.size());
}

void TestNetResultSet::rowsAcrossBatches()
{
    QFETCH(int, batchRows);
    const std::shared_ptr<NetChannel> link = channel();
    QCOMPARE(documents(link, batchRows), m_all);
    // Twice on the same connection: nothing of the first is left over.
    QCOMPARE(documents(link, batchRows), m_all);
    connectionAnswersRightly(link);
}

void TestNetResultSet::closedMidwayLeavesConnectionClean_data()
{
    QTest::addColumn<int>("batchRows");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("executeAgain"); // instead of "sys_close"
    QTest::newRow("closed at once") << 7 << 0 << false;
    QTest::newRow("closed inside the first batch") << 7 << 3 << false;
    QTest::newRow("closed at the end of a batch") << 7 << 14 << false;
    QTest::newRow("closed inside a later batch") << 7 << 17 << false;
    QTest::newRow("closed before the last batch came") << int(m_all.size() / 2 + 1) << 1 << false;
    QTest::newRow("executed again inside a batch") << 7 << 10 << true;
    QTest::newRow("executed again at once") << 7 << 0 << true;
}

void TestNetResultSet::closedMidwayLeavesConnectionClean()
{
    QFETCH(int, batchRows);
    QFETCH(int, read);
    QFETCH(bool, executeAgain);
    const std::shared_ptr<NetChannel> link = channel();
    const std::unique_ptr<NetResultSet> query = documentQuery(link, batchRows);
    for (int i = 0; i < read; ++i)
        QVERIFY(query->Next());
    if (executeAgain) {
        query->Execute(kDocumentArgs);
        QCOMPARE(rest(*query), m_all);
    } else {
        query->call(QStringLiteral("sys_close"));
        QVERIFY(!query->Next());
        QCOMPARE(errorNumber([&] { query->Column(1); }), DbErrors::NoCurrentRow);
    }
    connectionAnswersRightly(link);
    QCOMPARE(documents(link, batchRows), m_all);
}

// A batch the server can no longer give (here: the result set was dropped for
// newer ones) fails when the reader gets to it, after all rows before it.
void TestNetResultSet::errorOfBatchSentAheadComesWithItsRows()
{
    constexpr int batchRows = 5;
    const std::shared_ptr<NetChannel> link = channel();
    const std::unique_ptr<NetResultSet> query = documentQuery(link, batchRows);
    std::vector<std::unique_ptr<NetResultSet>> newer;
    for (int i = 0; i < Wire::kMaxResultSets; ++i) {
        newer.push_back(std::make_unique<NetResultSet>(link, QStringLiteral("Auftrag.Lkw"),
                                                       QStringLiteral("ParLkw"), 1));
        newer.back()->Execute(QVariantList{QStringLiteral("1")});
    }
    QStringList rows;
    int error = 0;
    for (;;) {
        error = errorNumber([&] {
            if (!query->Next())
                throw DbError(kEnd, QStringLiteral("Ende"));
            rows.append(query->Column(1).toString() + u' ' + query->Column(2).toString() + u' ' +
                        query->Column(3).toString());
        });
        if (error)
            break;
    }
    QCOMPARE(error, Wire::Error::UnknownHandle);
    // The first batch came with the query, the next one was on its way before
    // the newer queries: whole batches, all of them the right rows.
    QVERIFY2(rows.size() >= 2 * batchRows && rows.size() % batchRows == 0,
             qPrintable(QString::number(rows.size())));
    QCOMPARE(rows, m_all.mid(0, rows.size()));
    // Asked again, the same answer.
    QCOMPARE(errorNumber([&] { query->Next(); }), Wire::Error::UnknownHandle);
    query->call(QStringLiteral("sys_close"));
    connectionAnswersRightly(link);
}

QTEST_GUILESS_MAIN(TestNetResultSet)
#include "tst_netresultset.moc"
