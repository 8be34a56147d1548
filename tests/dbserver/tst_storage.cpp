#include "demofixture.h"
#include <serverclasses.h>

#include <database.h>
#include <datafile.h>
#include <postgresparams.h>
#include <schema.h>
#include <sqldialect.h>

#include <QDir>
#include <QSqlQuery>
#include <QThread>

class TestStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namespaceNames_data();
    void namespaceNames();
    void postgresUrls_data();
    void postgresUrls();
    void refusedUrlsHideThePassword_data();
    void refusedUrlsHideThePassword();
    void schemaNames();
    void openingMissingNamespaceCreatesNothing();
    void newDatabaseIsDurableAndCurrent();
    void bothDatabasesGetTheSameSteps();
    void oldSchemaIsUpgraded();
    void newerSchemaIsRefused();
    void clearPasswordsOfAnOldSchemaAreHashed();
    void concurrentOpensCreateOnce();
    void copyNamespaceCopiesEverything();
};

namespace
{
QString pragma(QSqlDatabase& db, const QString& name)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA ") + name);
    return query.next() ? query.value(0).toString() : QString();
}

// Sets the stored schema version behind the server's back.
bool setVersion(Database& db, int version)
{
    QSqlQuery query(db.db());
    if (SqlDialect::isPostgres(db.db()))
        return query.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(version));
    return query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Takes a database back to the document index it had before the lists' own one.
bool undoListIndex(QSqlQuery& query)
{
    return query.exec(QStringLiteral("DROP INDEX documents_listed")) &&
           query.exec(QStringLiteral("CREATE INDEX documents_by_date ON documents (company, "
                                     "doc_date)"));
}

bool hasIndex(Database& db, const QString& name)
{
    QSqlQuery query(db.db());
    query.prepare(SqlDialect::isPostgres(db.db())
                      ? QStringLiteral("SELECT 1 FROM pg_indexes"
                                       " WHERE schemaname = current_schema() AND indexname = ?")
                      : QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next();
}
} // namespace

void TestStorage::namespaceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default") << "QUARNO" << true;
    QTest::newRow("lower case") << "quarno" << true;
    QTest::newRow("with digits") << "TEST_2-A" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../QUARNO" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("blank") << "QU ARNO" << false;
    QTest::newRow("too long") << QString(65, QLatin1Char('A')) << false;
}

void TestStorage::namespaceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(Storage::isValidNamespace(name), valid);
}

void TestStorage::postgresUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("parsed"); // host|port|user|password|database|options|prefix
    QTest::newRow("full") << "postgresql://anna:ge%40heim@db.example:5433/firma"
                          << "db.example|5433|anna|ge@heim|firma||dorvanel_";
    QTest::newRow("short scheme, local socket") << "postgres:///firma"
                                                << "|-1|||firma||dorvanel_";
    QTest::newRow("options and prefix")
        << "postgresql://u@h/d?sslmode=require&schema_prefix=dv_&connect_timeout=5"
        << "h|-1|u||d|sslmode=require;connect_timeout=5|dv_";
    QTest::newRow("no database") << "postgresql://u@h:5432"
                                 << "";
    QTest::newRow("other scheme") << "mysql://u@h/d"
                                  << "";
    QTest::newRow("option breaking out") << "postgresql://h/d?sslmode=require%20host%3Devil"
                                         << "";
    QTest::newRow("option with quote") << "postgresql://h/d?application_name=a'b"
                                       << "";
    QTest::newRow("prefix with capitals") << "postgresql://h/d?schema_prefix=Dv_"
                                          << "";
    QTest::newRow("prefix with quote") << "postgresql://h/d?schema_prefix=a%22b"
                                       << "";
}

void TestStorage::postgresUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, parsed);
    QString error;
    const std::optional<PostgresParams> p = PostgresParams::fromUrl(url, &error);
    if (parsed.isEmpty()) {
        QVERIFY(!p);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(p, qPrintable(error));
    QCOMPARE(QStringList({p->host, QString::number(p->port), p->user, p->password, p->database,
                          p->options, p->schemaPrefix})
                 .join(QLatin1Char('|')),
             parsed);
    QVERIFY(!p->display().contains(QLatin1String("heim")));
}

// A URL the server refuses is logged without its password, however it is
// written and whatever is wrong with it.
void TestStorage::refusedUrlsHideThePassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("port out of range") << "postgresql://anna:geheim@db.example:99999/firma";
    QTest::newRow("other scheme") << "mysql://anna:geheim@db.example/firma";
    QTest::newRow("blank in the password") << "postgresql://anna:ge heim@db.example/firma";
    QTest::newRow("at sign in the password") << "postgresql://anna:ge@heim@db.example:0x/firma";
    QTest::newRow("no scheme") << "anna:geheim@db.example/firma";
    QTest::newRow("password as an option") << "postgres://anna@db.example:99999/f?password=geheim";
    QTest::newRow("no database") << "postgresql://anna:geheim@db.example";
    QTest::newRow("bad option") << "postgresql://anna:geheim@db.example/f?sslmode=a'b";
}

void TestStorage::refusedUrlsHideThePassword()
{
    QFETCH(QString, url);
    QString error;
    QVERIFY(!PostgresParams::fromUrl(url, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(!error.contains(QLatin1String("heim")), qPrintable(error));
    const Storage storage(QStringLiteral("/nirgends"), url);
    QVERIFY(!storage.isUsable(&error));
    QVERIFY2(!error.contains(QLatin1String("heim")), qPrintable(error));
}

void TestStorage::schemaNames()
{
    QString error;
    const auto p = PostgresParams::fromUrl(QStringLiteral("postgresql://h/d"), &error);
    QVERIFY(p);
    QCOMPARE(p->schemaName(QStringLiteral("QUARNO")), QStringLiteral("dorvanel_quarno"));
    QCOMPARE(p->namespaceOf(QStringLiteral("dorvanel_te%st-2")), QStringLiteral("TE%ST-2"));
    QCOMPARE(p->namespaceOf(QStringLiteral("public")), QString());
    QCOMPARE(p->namespaceOf(QStringLiteral("dorvanel_Quarno")), QString());
    // PostgreSQL cuts names after 63 bytes: a longer one would meet another namespace.
    QCOMPARE(p->schemaName(QString(54, QLatin1Char('A'))).size(), 63);
    QCOMPARE(p->schemaName(QString(55, QLatin1Char('A'))), QString());
}

void TestStorage::openingMissingNamespaceCreatesNothing()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    QString error;
    bool missing = false;
    QVERIFY(!storage.open(QStringLiteral("NIX"), &error, &missing));
    QVERIFY(missing);
    QVERIFY(error.contains(QLatin1String("NIX")));
    QVERIFY(!storage.open(QStringLiteral("../x"), &error, &missing));
    QVERIFY(missing);
    QVERIFY(!storage.exists(QStringLiteral("NIX")));
    QVERIFY(storage.namespaces().isEmpty());
    QVERIFY(QDir(scratch.dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestStorage::newDatabaseIsDurableAndCurrent()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    QString error;
    auto db = storage.openOrCreate(QStringLiteral("quarno"), &error);
    QVERIFY2(db, qPrintable(error));
    QVERIFY(db->created());
    QCOMPARE(storage.namespaces(), QStringList{QStringLiteral("QUARNO")});
    QVERIFY(storage.exists(QStringLiteral("Quarno")));
    if (!storage.isPostgres()) {
        QCOMPARE(pragma(db->db(), QStringLiteral("journal_mode")), QStringLiteral("wal"));
        QCOMPARE(pragma(db->db(), QStringLiteral("foreign_keys")), QStringLiteral("1"));
        QCOMPARE(pragma(db->db(), QStringLiteral("synchronous")), QStringLiteral("2"));
    }
    QCOMPARE(Schema::version(db->db()), Schema::currentVersion());
    // Foreign keys hold: a document cannot name a truck that does not exist.
    QSqlQuery query(db->db());
    QVERIFY(!query.exec(
        QStringLiteral("INSERT INTO documents VALUES ('1', 'LS', 1, '2026-01-01', 'X')")));
    // Numbers beyond 32 bits fit, and text sorts by code point on both databases.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO trucks VALUES ('1', 'b', ''), ('1', 'B', ''),"
                                      " ('1', 'ä', ''), ('1', 'a', '')")));
    QVERIFY(query.exec(QStringLiteral(
        "INSERT INTO documents VALUES ('1', 'LS', 999999999999, '2026-01-01', 'a')")));
    QVERIFY(query.exec(QStringLiteral("SELECT truck_key FROM trucks ORDER BY truck_key")));
    QStringList keys;
    while (query.next())
        keys.append(query.value(0).toString());
    QCOMPARE(keys, (QStringList{"B", "a", "b", "ä"}));
    db.reset();
    QVERIFY(!storage.openOrCreate(QStringLiteral("QUARNO"), &error)->created());
}

void TestStorage::bothDatabasesGetTheSameSteps()
{
    for (int step = 1; step <= Schema::currentVersion(); ++step) {
        const QStringList sqlite = Schema::statements(step, false);
        const QStringList postgres = Schema::statements(step, true);
        QCOMPARE(sqlite.size(), postgres.size());
        for (qsizetype i = 0; i < sqlite.size(); ++i) {
            QVERIFY(!sqlite[i].contains(QLatin1Char('{')));
            QVERIFY(!postgres[i].contains(QLatin1Char('{')));
            QCOMPARE(postgres[i].section(QLatin1Char(' '), 0, 2),
                     sqlite[i].section(QLatin1Char(' '), 0, 2));
        }
    }
    QVERIFY(Schema::statements(1, true).join(QString()).contains(QLatin1String("BIGINT")));
}

void TestStorage::oldSchemaIsUpgraded()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    QString error;
    {
        auto db = storage.openOrCreate(QStringLiteral("OLD"), &error);
        QVERIFY(db);
        QSqlQuery query(db->db());
        QVERIFY(query.exec(QStringLiteral("DROP INDEX history_by_document")));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE unfinished")));
        QVERIFY(undoListIndex(query));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE password_salts")));
        QVERIFY(setVersion(*db, 1));
    }
    auto db = storage.open(QStringLiteral("OLD"), &error);
    QVERIFY2(db, qPrintable(error));
    QVERIFY(!db->created());
    QCOMPARE(Schema::version(db->db()), Schema::currentVersion());
    QVERIFY(hasIndex(*db, QStringLiteral("history_by_document")));
    QVERIFY(hasIndex(*db, QStringLiteral("documents_listed")));
    QVERIFY(!hasIndex(*db, QStringLiteral("documents_by_date")));
    QSqlQuery salts(db->db());
    QVERIFY(salts.exec(QStringLiteral("SELECT COUNT(*) FROM password_salts")));
}

void TestStorage::clearPasswordsOfAnOldSchemaAreHashed()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    QString error;
    {
        auto db = storage.openOrCreate(QStringLiteral("ALT"), &error);
        QVERIFY(db);
        QSqlQuery query(db->db());
        QVERIFY(query.exec(QStringLiteral("INSERT INTO users (company, code, password, aktiv)"
                                          " VALUES ('1', 'ABC', 'geheim', 'J'),"
                                          " ('1', 'LEER', '', 'J')")));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE unfinished")));
        QVERIFY(undoListIndex(query));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE password_salts")));
        QVERIFY(setVersion(*db, 2));
    }
    auto db = storage.open(QStringLiteral("ALT"), &error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(Schema::version(db->db()), Schema::currentVersion());
    QSqlQuery query(db->db());
    QVERIFY(query.exec(QStringLiteral("SELECT code, password FROM users ORDER BY code")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("ABC"));
    QVERIFY2(query.value(1).toString().startsWith(QLatin1String("argon2id:")),
             qPrintable(query.value(1).toString()));
    QVERIFY(query.next());
    QCOMPARE(query.value(1).toString(), QString());
    // The user signs on with the old password.
    SessionState state;
    ServerClasses classes(db->db(), state, db->passwords());
    QCOMPARE(classes.invoke("QN.ParPersEdv", "PasswortPruefen", {"1||ABC", "geheim"}).toInt(), 1);
    QVERIFY(state.signedOn);
    QCOMPARE(classes.query("QN.ParPersEdv", "UserViaPasswort", {"geheim", "1", ""}).values,
             QVariantList{"ABC"});
    // The key is the server's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(storage.passwordKeyFile()) & others, QFile::Permissions());
    // Opened again, nothing is hashed twice.
    db.reset();
    db = storage.open(QStringLiteral("ALT"), &error);
    ServerClasses again(db->db(), state, db->passwords());
    QCOMPARE(again.invoke("QN.ParPersEdv", "PasswortPruefen", {"1||ABC", "geheim"}).toInt(), 1);
}

void TestStorage::newerSchemaIsRefused()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    QString error;
    {
        auto db = storage.openOrCreate(QStringLiteral("NEW"), &error);
        QVERIFY(db);
        QVERIFY(setVersion(*db, Schema::currentVersion() + 1));
    }
    QVERIFY(!storage.open(QStringLiteral("NEW"), &error));
    QVERIFY(error.contains(QLatin1String("Schemaversion")));
}

void TestStorage::concurrentOpensCreateOnce()
{
    // Two servers starting on a new namespace at once: one makes it, the other uses it.
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    const auto open = [&storage] {
        QString error;
        auto db = storage.openOrCreate(QStringLiteral("ZUGLEICH"), &error);
        if (!db)
            qWarning("%s", qPrintable(error));
        return db ? (db->created() ? 1 : 0) : -1;
    };
    int results[2] = {-1, -1};
    std::unique_ptr<QThread> threads[2] = {
        std::unique_ptr<QThread>(QThread::create([&] { results[0] = open(); })),
        std::unique_ptr<QThread>(QThread::create([&] { results[1] = open(); }))};
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(results[0] + results[1], 1);
    QCOMPARE(storage.namespaces(), QStringList{QStringLiteral("ZUGLEICH")});
}

void TestStorage::copyNamespaceCopiesEverything()
{
    DemoFixture source;
    QVERIFY(source.setUp());
    const QByteArray before =
        DataFile::exportAll(source.database->db(), source.database->passwords());
    // A copy (--migrate) runs under the server's one key.
    ScratchStorage target(source.storage.passwordKeyFile());
    QString error;
    QVERIFY2(Maintenance::copyNamespace(source.storage, target.storage, QStringLiteral("QUARNO"),
                                        &error),
             qPrintable(error));
    auto copy = target.storage.open(QStringLiteral("QUARNO"), &error);
    QVERIFY(copy);
    QCOMPARE(DataFile::exportAll(copy->db(), copy->passwords()), before);
    copy.reset();
    // A second copy finds the namespace there and changes nothing.
    QVERIFY(!Maintenance::copyNamespace(source.storage, target.storage, QStringLiteral("QUARNO"),
                                        &error));
    QVERIFY(error.contains(QLatin1String("schon")));
}

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
