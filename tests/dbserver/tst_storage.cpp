#include <database.h>
#include <schema.h>
#include <storage.h>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TestStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namespaceNames_data();
    void namespaceNames();
    void openingMissingNamespaceCreatesNothing();
    void newDatabaseIsDurableAndCurrent();
    void oldSchemaIsUpgraded();
    void newerSchemaIsRefused();
};

namespace
{
QString pragma(QSqlDatabase& db, const QString& name)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA ") + name);
    return query.next() ? query.value(0).toString() : QString();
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

void TestStorage::openingMissingNamespaceCreatesNothing()
{
    QTemporaryDir dir;
    const Storage storage(dir.path());
    QString error;
    QVERIFY(!storage.open(QStringLiteral("NIX"), &error));
    QVERIFY(error.contains(QLatin1String("NIX")));
    QVERIFY(!storage.open(QStringLiteral("../x"), &error));
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestStorage::newDatabaseIsDurableAndCurrent()
{
    QTemporaryDir dir;
    const Storage storage(dir.path());
    QString error;
    auto db = storage.openOrCreate(QStringLiteral("quarno"), &error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(storage.namespaces(), QStringList{QStringLiteral("QUARNO")});
    QCOMPARE(pragma(db->db(), QStringLiteral("journal_mode")), QStringLiteral("wal"));
    QCOMPARE(pragma(db->db(), QStringLiteral("foreign_keys")), QStringLiteral("1"));
    QCOMPARE(pragma(db->db(), QStringLiteral("synchronous")), QStringLiteral("2"));
    QCOMPARE(Schema::version(db->db()), Schema::currentVersion());
    // Foreign keys hold: a document cannot name a truck that does not exist.
    QSqlQuery query(db->db());
    QVERIFY(!query.exec(
        QStringLiteral("INSERT INTO documents VALUES ('1', 'LS', 1, '2026-01-01', 'X')")));
}

void TestStorage::oldSchemaIsUpgraded()
{
    QTemporaryDir dir;
    const Storage storage(dir.path());
    QString error;
    {
        auto db = storage.openOrCreate(QStringLiteral("OLD"), &error);
        QVERIFY(db);
        QSqlQuery query(db->db());
        QVERIFY(query.exec(QStringLiteral("DROP INDEX history_by_document")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 1")));
    }
    auto db = storage.open(QStringLiteral("OLD"), &error);
    QVERIFY2(db, qPrintable(error));
    QCOMPARE(Schema::version(db->db()), Schema::currentVersion());
    QSqlQuery query(db->db());
    QVERIFY(query.exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'history_by_document'")));
    QVERIFY(query.next());
}

void TestStorage::newerSchemaIsRefused()
{
    QTemporaryDir dir;
    const Storage storage(dir.path());
    QString error;
    {
        auto db = storage.openOrCreate(QStringLiteral("NEW"), &error);
        QSqlQuery query(db->db());
        QVERIFY(query.exec(
            QStringLiteral("PRAGMA user_version = %1").arg(Schema::currentVersion() + 1)));
    }
    QVERIFY(!storage.open(QStringLiteral("NEW"), &error));
    QVERIFY(error.contains(QLatin1String("Schemaversion")));
}

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
