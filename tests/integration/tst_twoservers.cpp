// Two dorvanel-server processes on one storage, as behind one address on
// PostgreSQL: what a client saves through one, the other's clients see, and
// saves of one document through both at once leave one consistent history.
#include <database.h>
#include <dbconnection.h>
#include <dberror.h>
#include <demosignon.h>
#include <netconnection.h>
#include <testserver.h>

#include <QSemaphore>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

class TestTwoServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void clientOfOneSeesSaveThroughTheOther();
    void simultaneousSavesOfOneDocument();

private:
    struct Document {
        QString key;
        QDate date;
    };
    static DbConnectionPtr connect(const TestServer& server);
    // Unassigned documents of type SR of company 1, as the client keys them.
    QList<Document> unassigned(int count);
    // old truck -> new truck of each change of the document, oldest first ("-" for none).
    QStringList history(const QString& key);
    QString truckOf(const QString& key);

    TestServer m_first;
    TestServer m_second;
};

void TestTwoServers::initTestCase()
{
    QVERIFY2(m_first.start(), qPrintable(m_first.log()));
    m_second.shareStorageWith(m_first);
    QVERIFY2(m_second.start(), qPrintable(m_second.log()));
    // The second one found the namespace and made no demo data of its own.
    QVERIFY(!m_second.log().contains(QLatin1String("Demodaten angelegt")));
}

DbConnectionPtr TestTwoServers::connect(const TestServer& server)
{
    auto connection = std::make_shared<NetConnection>(3000, 20000);
    if (!connection->Connect(server.connectionString()))
        qWarning("%s", qPrintable(connection->lastError()));
    else if (!demoAnmelden(*connection))
        qWarning("Anmeldung als ABC misslungen");
    // The history names who saved.
    connection->ClassObject(QStringLiteral("QN.Windows"))
        ->call(QStringLiteral("Xecute"), {QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"ABC\"")});
    return connection;
}

QList<TestTwoServers::Document> TestTwoServers::unassigned(int count)
{
    DbConnectionPtr connection = connect(m_first);
    DbResultSetPtr rows =
        connection->OpenQuery(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"));
    rows->Execute(QStringLiteral("1"), QString(), QStringLiteral("SR"));
    QList<Document> documents;
    while (documents.size() < count && rows->Next()) {
        documents.append(
            {rows->Column(1).toString() +
                 QStringLiteral("  %1").arg(rows->Column(2).toLongLong(), 8, 10, QLatin1Char('0')),
             QDate::fromString(rows->Column(3).toString(), QStringLiteral("dd.MM.yyyy"))});
    }
    return documents;
}

QStringList TestTwoServers::history(const QString& key)
{
    const std::unique_ptr<Database> db = m_first.openNamespace();
    QStringList changes;
    if (!db)
        return changes;
    QSqlQuery query(db->db());
    query.prepare(QStringLiteral("SELECT old_truck, new_truck, personal FROM assignment_history"
                                 " WHERE company = '1' AND doc_type = ? AND doc_number = ?"
                                 " ORDER BY id"));
    query.addBindValue(key.section(QLatin1Char(' '), 0, 0));
    query.addBindValue(key.section(QLatin1Char(' '), -1).toLongLong());
    query.exec();
    while (query.next()) {
        changes.append((query.value(0).isNull() ? QStringLiteral("-") : query.value(0).toString()) +
                       QStringLiteral("->") +
                       (query.value(1).isNull() ? QStringLiteral("-") : query.value(1).toString()) +
                       QLatin1Char(' ') + query.value(2).toString());
    }
    return changes;
}

QString TestTwoServers::truckOf(const QString& key)
{
    DbConnectionPtr connection = connect(m_second);
    const QString number = QString::number(key.section(QLatin1Char(' '), -1).toLongLong());
    const QVariant id = connection->ClassObject(QStringLiteral("Auftrag.Lkw"))
                            ->call(QStringLiteral("listelkwtmp"),
                                   {QStringLiteral("1"), QString(), QStringLiteral("SR")});
    DbResultSetPtr list = connection->OpenQuery(QStringLiteral("QN.XW"), QStringLiteral("Liste"));
    list->Execute(id);
    while (list->Next()) {
        const QStringList pieces = list->Column(1).toString().split(QLatin1Char('`'));
        if (pieces.value(1) == number)
            return pieces.value(3);
    }
    return QStringLiteral("<fehlt>");
}

void TestTwoServers::clientOfOneSeesSaveThroughTheOther()
{
    const QList<Document> documents = unassigned(1);
    QCOMPARE(documents.size(), 1);
    const Document& document = documents.first();
    DbConnectionPtr viaFirst = connect(m_first);
    viaFirst->ClassObject(QStringLiteral("Auftrag.Lkw"))
        ->call(QStringLiteral("setlkwnr"),
               {QStringLiteral("1"), document.key, QStringLiteral("01"), document.date});
    // Read through the second server, by a client that connected before or after.
    QCOMPARE(truckOf(document.key), QStringLiteral("MAN TGX 18.510 Müller"));
    QCOMPARE(history(document.key), QStringList{QStringLiteral("-->01 ABC")});
}

void TestTwoServers::simultaneousSavesOfOneDocument()
{
    // Several rounds, so that the two saves really meet at least sometimes.
    const QList<Document> documents = unassigned(12);
    QCOMPARE(documents.size(), 12);
    DbConnectionPtr clients[2] = {connect(m_first), connect(m_second)};
    const QString trucks[2] = {QStringLiteral("02"), QStringLiteral("03")};
    QString failures[2];
    QSemaphore ready;
    // One start signal per worker: with a shared one, a worker that runs ahead
    // could take the other's start and leave everyone waiting.
    QSemaphore go[2];
    std::unique_ptr<QThread> threads[2];
    for (int c = 0; c < 2; ++c) {
        threads[c].reset(QThread::create([&, c] {
            DbObjectPtr lkw = clients[c]->ClassObject(QStringLiteral("Auftrag.Lkw"));
            for (const Document& document : documents) {
                ready.release();
                go[c].acquire();
                try {
                    lkw->call(QStringLiteral("setlkwnr"),
                              {QStringLiteral("1"), document.key, trucks[c], document.date});
                } catch (const DbError& error) {
                    failures[c] += error.description() + QLatin1Char('\n');
                }
            }
        }));
    }
    // The connections were made in this thread; from now on only the workers use them.
    for (auto& thread : threads)
        thread->start();
    for (qsizetype round = 0; round < documents.size(); ++round) {
        ready.acquire(2);
        go[0].release();
        go[1].release();
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(failures[0], QString());
    QCOMPARE(failures[1], QString());

    for (const Document& document : documents) {
        const QStringList changes = history(document.key);
        QCOMPARE(changes.size(), 2);
        // One after the other: the later one found the earlier one's truck.
        const QString first = changes[0].section(QLatin1Char(' '), 0, 0);
        const QString second = changes[1].section(QLatin1Char(' '), 0, 0);
        QCOMPARE(first.section(QStringLiteral("->"), 0, 0), QStringLiteral("-"));
        QCOMPARE(second.section(QStringLiteral("->"), 0, 0),
                 first.section(QStringLiteral("->"), 1, 1));
        const QString last = second.section(QStringLiteral("->"), 1, 1);
        QVERIFY(last == trucks[0] || last == trucks[1]);
        const std::unique_ptr<Database> db = m_first.openNamespace();
        QSqlQuery query(db->db());
        query.prepare(
            QStringLiteral("SELECT truck_key FROM documents"
                           " WHERE company = '1' AND doc_type = 'SR' AND doc_number = ?"));
        query.addBindValue(document.key.section(QLatin1Char(' '), -1).toLongLong());
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toString(), last);
    }
}

QTEST_GUILESS_MAIN(TestTwoServers)
#include "tst_twoservers.moc"
