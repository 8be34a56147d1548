// A failed statement reaches the client as "Datenbankfehler: " and what failed
// in German, on SQLite and PostgreSQL alike; never the engine's own text.
#include "demofixture.h"

#include <database.h>
#include <servererror.h>
#include <storageerror.h>

#include <messages.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// Checks that each engine error code becomes a German reason without the engine's own wording, and
// that a real failing statement reaches the client the same way.
class TestStorageError : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Supplies the rows that QTest runs reasons once for, by the _data naming rule.
    void reasons_data();
    void reasons();
    void brokenRuleOfARealStatement();
};

void TestStorageError::reasons_data()
{
    QTest::addColumn<QString>("code");   // SQLite's result code or PostgreSQL's SQLSTATE
    QTest::addColumn<QString>("engine"); // the engine's own text
    QTest::addColumn<QString>("reason"); // the start of the German reason
    // Each reason is compared with startsWith, so these hold only the opening words. The gesperrt,
    // io, kaputt and similar strings are the start of a longer sentence.
    const QString regel = QStringLiteral("Die Änderung verletzt eine Regel der Datenbank");
    const QString voll =
        QStringLiteral("Der Datenträger des Servers ist voll, es wurde nichts gespeichert");
    const QString lesbar = QStringLiteral(
        "Die Datenbank ist schreibgeschützt (Datenordner nur lesbar), es wurde nichts gespeichert");
    const QString gesperrt = QStringLiteral("Die Datenbank ist gerade durch einen anderen Vorgang");
    const QString io = QStringLiteral("Der Datenträger des Servers meldet einen Lese- oder");
    const QString kaputt = QStringLiteral("Die Datenbank des Servers ist beschädigt");

    QTest::newRow("SQLite NOT NULL")
        << "1299"
        << "NOT NULL constraint failed: assignment_history.personal" << regel;
    QTest::newRow("SQLite foreign key") << "787"
                                        << "FOREIGN KEY constraint failed" << regel;
    QTest::newRow("SQLite full") << "13"
                                 << "database or disk is full" << voll;
    QTest::newRow("SQLite read-only") << "8"
                                      << "attempt to write a readonly database" << lesbar;
    QTest::newRow("SQLite busy") << "5"
                                 << "database is locked" << gesperrt;
    // The primary lock code 5 and the extended code 262 are both expected to give the same
    // gesperrt reason.
    QTest::newRow("SQLite locked table") << "262"
                                         << "database table is locked" << gesperrt;
    QTest::newRow("SQLite I/O") << "778"
                                << "disk I/O error" << io;
    QTest::newRow("SQLite corrupt") << "11"
                                    << "database disk image is malformed" << kaputt;
    QTest::newRow("SQLite not a database") << "26"
                                           << "file is not a database" << kaputt;
    QTest::newRow("SQLite out of memory") << "7"
                                          << "out of memory"
                                          << "Dem Server fehlt Arbeitsspeicher";
    // A plain statement error such as a missing table gets its own reason, not the rule or unknown
    // one.
    QTest::newRow("SQLite statement") << "1"
                                      << "no such table: trucks"
                                      << "Eine Abfrage des Servers an die Datenbank";
    // PostgreSQL rows use five-character SQLSTATEs instead of numbers, and must map to the same
    // reasons as the matching SQLite rows.
    QTest::newRow("PostgreSQL NOT NULL")
        << "23502"
        << "ERROR:  null value in column \"personal\" violates not-null constraint" << regel;
    QTest::newRow("PostgreSQL unique")
        << "23505"
        << "ERROR:  duplicate key value violates unique constraint" << regel;
    QTest::newRow("PostgreSQL full")
        << "53100"
        << "ERROR:  could not extend file: No space left on device" << voll;
    QTest::newRow("PostgreSQL standby")
        << "25006"
        << "ERROR:  cannot execute UPDATE in a read-only transaction" << lesbar;
    QTest::newRow("PostgreSQL deadlock") << "40P01"
                                         << "ERROR:  deadlock detected" << gesperrt;
    QTest::newRow("PostgreSQL lock") << "55P03"
                                     << "ERROR:  could not obtain lock on row" << gesperrt;
    QTest::newRow("PostgreSQL I/O") << "58030"
                                    << "ERROR:  could not read block" << io;
    QTest::newRow("PostgreSQL corrupt") << "XX001"
                                        << "ERROR:  invalid page in block" << kaputt;
    QTest::newRow("PostgreSQL gone") << "57P01"
                                     << "FATAL:  terminating connection due to administrator"
                                     << "Der Datenbankserver ist nicht erreichbar";
    QTest::newRow("PostgreSQL value") << "22001"
                                      << "ERROR:  value too long for type character varying(3)"
                                      << "Ein Wert passt nicht in die Datenbank";
    // A code that nothing maps to still yields a reason, and the code appears in parentheses. The
    // engine text "something odd" must still stay out.
    QTest::newRow("unknown code") << "99"
                                  << "something odd"
                                  << "Unbekannter Fehler der Datenbank (Code 99)";
}

void TestStorageError::reasons()
{
    QFETCH(QString, code);
    QFETCH(QString, engine);
    QFETCH(QString, reason);
    // QSqlError takes driver text, database text, type and native code in that order. The engine
    // text therefore sits where a driver puts the database's message, and the code sits where it
    // puts the native code.
    const QSqlError error(QString(), engine, QSqlError::StatementError, code);
    const QString text = StorageError::reason(error);
    QVERIFY2(text.startsWith(reason), qPrintable(text));
    // This is the core rule: the engine's text, for example "no such table: trucks", must never
    // reach the reason.
    QVERIFY2(!text.contains(engine), qPrintable(text));
    // throwStorageError must throw. The return inside the catch is the only way past the QFAIL
    // below.
    try {
        throwStorageError(error);
    } catch (const ServerError& e) {
        QCOMPARE(e.number(), Wire::Error::Storage);
        // The client's text is the fixed prefix followed by exactly what reason gave, nothing
        // more.
        QCOMPARE(e.text(), QStringLiteral("Datenbankfehler: ") + text);
        return;
    }
    QFAIL("throwStorageError did not throw");
}

// A history row without its user, as a save without one once wrote it.
void TestStorageError::brokenRuleOfARealStatement()
{
    // The fixture builds the demo database. The insert below runs on its connection, so the
    // schema's NOT NULL rule on personal is the one that fires.
    DemoFixture f;
    QVERIFY(f.setUp());
    QSqlQuery insert(f.database->db());
    // The NULL for personal is the broken rule. The other columns hold plain values so that
    // nothing else fails first.
    QVERIFY(insert.prepare("INSERT INTO assignment_history"
                           " (changed_at, personal, company, doc_type, doc_number)"
                           " VALUES ('2026-03-15T10:00:00', NULL, '1', 'LS', 4711)"));
    try {
        execOrThrow(insert);
    } catch (const ServerError& e) {
        QVERIFY2(
            e.text().startsWith("Datenbankfehler: Die Änderung verletzt eine Regel der Datenbank"),
            qPrintable(e.text()));
        // Neither the engine's word "constraint" in any case nor the column name may leak into the
        // client text.
        QVERIFY2(!e.text().contains("constraint", Qt::CaseInsensitive), qPrintable(e.text()));
        QVERIFY2(!e.text().contains("personal"), qPrintable(e.text()));
        return;
    }
    QFAIL("the statement did not fail");
}

QTEST_GUILESS_MAIN(TestStorageError)
#include "tst_storageerror.moc"
