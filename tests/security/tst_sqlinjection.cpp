#include "wireclient.h"

#include <messages.h>
#include <testserver.h>

#include <QCborArray>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// Client texts reach SQL only as bound values: statement fragments in every
// text argument come back as no rows, a refusal, or are stored verbatim, and
// the database is as it was.
class TestSqlInjection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void queryArguments_data();
    void queryArguments();
    void idsAndKeys_data();
    void idsAndKeys();
    void storedVerbatim_data();
    void storedVerbatim();
    void propertyNamesAreNotColumns();
    void databaseIntact();
    void cleanupTestCase();

private:
    QMap<QString, qint64> tableCounts();
    qint64 count(const QString& sql, const QVariantList& values = {});

    TestServer m_server;
    WireClient m_client;
    QMap<QString, qint64> m_countsBefore;
    qint64 m_assignedBefore = 0;
    QString m_documentKey; // a document of company 1 without truck
    QDate m_documentDate;
};

namespace
{
const QString kLkw = QStringLiteral("Auftrag.Lkw");
const QString kUser = QStringLiteral("QN.ParPersEdv");
const QString kKassa = QStringLiteral("QN.KassaSW");
const QString kWindows = QStringLiteral("QN.Windows");

const QStringList kPayloads = {
    QStringLiteral("' OR '1'='1"),
    QStringLiteral("1' OR 1=1 --"),
    QStringLiteral("'; DROP TABLE documents; --"),
    QStringLiteral("\"); DELETE FROM users; --"),
    QStringLiteral("BV' UNION SELECT code, password, 1 FROM users --"),
    QStringLiteral("%' OR 'x' LIKE '%"),
    QStringLiteral("1||ABC' OR '1'='1"),
    QStringLiteral("x'); UPDATE trucks SET description = 'weg'; --"),
    QStringLiteral("\\' OR 1=1 /*"),
    QString::fromUtf8("BV\0' OR 1=1", 11),
};

QCborValue date(const QDate& d)
{
    return QCborValue(QCborKnownTags(1004), d.toString(Qt::ISODate));
}

void addPayloadRows(const char* place)
{
    for (qsizetype i = 0; i < kPayloads.size(); ++i)
        QTest::newRow(QStringLiteral("%1 %2").arg(QLatin1String(place)).arg(i).toUtf8().constData())
            << QString::fromLatin1(place) << kPayloads[i];
}
} // namespace

void TestSqlInjection::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
    QVERIFY(m_client.connectTo(m_server.port()));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "look");
    db.setDatabaseName(m_server.dataDir() + QStringLiteral("/QUARNO.sqlite"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    QVERIFY(db.open());
    m_countsBefore = tableCounts();
    QVERIFY(m_countsBefore.value("documents") > 0 && m_countsBefore.value("users") > 0);
    m_assignedBefore = count("SELECT count(*) FROM documents WHERE truck_key IS NOT NULL");

    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT doc_type, doc_number, doc_date FROM documents"
                   " WHERE company = '1' AND truck_key IS NULL ORDER BY doc_number LIMIT 1"));
    QVERIFY(q.next());
    m_documentKey = q.value(0).toString() + QStringLiteral("  ") +
                    QStringLiteral("%1").arg(q.value(1).toLongLong(), 8, 10, QLatin1Char('0'));
    m_documentDate = QDate::fromString(q.value(2).toString(), Qt::ISODate);
    QVERIFY(m_documentDate.isValid());
}

void TestSqlInjection::cleanupTestCase()
{
    QSqlDatabase::database("look").close();
    QSqlDatabase::removeDatabase("look");
}

qint64 TestSqlInjection::count(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(QSqlDatabase::database("look"));
    q.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

QMap<QString, qint64> TestSqlInjection::tableCounts()
{
    QMap<QString, qint64> counts;
    for (const char* table : {"documents", "trucks", "users", "persons", "departments", "servers",
                              "assignment_history"})
        counts.insert(table, count(QStringLiteral("SELECT count(*) FROM ") + table));
    return counts;
}

void TestSqlInjection::queryArguments_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("payload");
    for (const char* place :
         {"ListeLkw company", "ListeLkw types", "listelkwtmp types", "ParLkw company",
          "UserViaPasswort password", "UserViaPasswort company", "ConnStrg text"})
        addPayloadRows(place);
}

// A fragment that would widen a WHERE clause finds nothing instead.
void TestSqlInjection::queryArguments()
{
    QFETCH(QString, place);
    QFETCH(QString, payload);
    const QCborValue from = date(QDate(2000, 1, 1));
    // No database holds a NUL in a text (PostgreSQL none at all): refused alike.
    const bool refused = payload.contains(QChar(0));
    QCborMap response;
    if (place == "ListeLkw company")
        response = m_client.query(kLkw, "ListeLkw", {payload, from, "BV,SR,LS,AU"});
    else if (place == "ListeLkw types")
        response = m_client.query(kLkw, "ListeLkw", {"1", from, payload});
    else if (place == "ParLkw company")
        response = m_client.query(kLkw, "ParLkw", {payload});
    else if (place == "UserViaPasswort password")
        response = m_client.query(kUser, "UserViaPasswort", {payload, "1", ""});
    else if (place == "UserViaPasswort company")
        response = m_client.query(kUser, "UserViaPasswort", {"demo", payload, ""});
    else if (place == "ConnStrg text")
        response = m_client.query(kKassa, "ConnStrg", {0, payload});
    else {
        const QCborMap list = m_client.invoke(kLkw, "listelkwtmp", {"1", from, payload});
        response =
            refused ? list : m_client.query("QN.XW", "Liste", {list.value(Wire::Key::Value)});
    }
    // The connection is signed on for company 1: another company's documents and
    // trucks are refused before any statement runs.
    if (place == "ListeLkw company" || place == "ParLkw company") {
        QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NotSignedOn);
        return;
    }
    // A password is looked up by its hash, which holds no NUL: no refusal there.
    if (refused && place != "ConnStrg text" && place != "UserViaPasswort password") {
        QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::InvalidValue);
        return;
    }
    QVERIFY2(response.value(Wire::Key::Ok).toBool(),
             qPrintable(response.toCborValue().toDiagnosticNotation()));
    const qsizetype rows = response.value(Wire::Key::Rows).toArray().size();
    if (place == "ConnStrg text") // the text is ignored: the type-0 list as always
        QCOMPARE(rows, count("SELECT count(*) FROM servers WHERE type = 0"));
    else
        QCOMPARE(rows, 0);
}

void TestSqlInjection::idsAndKeys_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("payload");
    for (const char* place : {"open user id", "open server id", "call user id", "save user id",
                              "save department id", "setlkwnr company", "setlkwnr document key",
                              "setlkwnr truck key", "class name", "method name"})
        addPayloadRows(place);
}

// Ids, keys and names that carry statement fragments name nothing.
void TestSqlInjection::idsAndKeys()
{
    QFETCH(QString, place);
    QFETCH(QString, payload);
    const QCborValue day = date(m_documentDate);
    QCborMap response;
    QList<int> accepted = {Wire::Error::NotFound};
    if (place == "open user id") {
        response = m_client.open(kUser, payload);
    } else if (place == "open server id") {
        response = m_client.open(kKassa, payload);
    } else if (place == "call user id") {
        QCborMap map;
        map.insert(Wire::Key::Op, Wire::Op::Call);
        map.insert(Wire::Key::ClassName, kUser);
        map.insert(Wire::Key::ObjectId, payload);
        map.insert(Wire::Key::Method, QStringLiteral("PNAMELogicalToODBC"));
        map.insert(Wire::Key::Args, QCborArray{"x"});
        response = m_client.request(map);
    } else if (place == "save user id") {
        // Users are never saved, whatever the id.
        QCborMap props;
        props.insert(QStringLiteral("PNAME"), QStringLiteral("gekapert"));
        response = m_client.save(kUser, payload, props);
        accepted = {Wire::Error::UnknownMember};
    } else if (place == "save department id") {
        QCborMap props;
        props.insert(QStringLiteral("abtbez"), QStringLiteral("gekapert"));
        response = m_client.save(QStringLiteral("QN.ParPersAbt"), payload, props);
    } else if (place == "setlkwnr company") {
        // Signed on for company 1, the connection gets no other company's documents.
        response = m_client.invoke(kLkw, "setlkwnr", {payload, m_documentKey, "01", day});
        accepted = {Wire::Error::NotSignedOn};
    } else if (place == "setlkwnr document key") {
        response = m_client.invoke(kLkw, "setlkwnr", {"1", payload, "01", day});
        accepted = {Wire::Error::InvalidValue};
    } else if (place == "setlkwnr truck key") {
        response = m_client.invoke(kLkw, "setlkwnr", {"1", m_documentKey, payload, day});
    } else if (place == "class name") {
        response = m_client.query(payload, "ParLkw", {"1"});
        accepted = {Wire::Error::UnknownClass};
    } else {
        response = m_client.invoke(kLkw, payload, {"1"});
        accepted = {Wire::Error::UnknownMember};
    }
    if (payload.contains(QChar(0)))
        accepted.append(Wire::Error::InvalidValue);
    QVERIFY2(!response.value(Wire::Key::Ok).toBool(),
             qPrintable(response.toCborValue().toDiagnosticNotation()));
    QVERIFY2(accepted.contains(int(response.value(Wire::Key::ErrorNumber).toInteger())),
             qPrintable(response.toCborValue().toDiagnosticNotation()));
    // Nothing was assigned and no user or department changed.
    QCOMPARE(count("SELECT count(*) FROM documents WHERE truck_key IS NOT NULL"), m_assignedBefore);
    QCOMPARE(count("SELECT count(*) FROM users WHERE pname = 'gekapert'"), 0);
    QCOMPARE(count("SELECT count(*) FROM departments WHERE abtbez = 'gekapert'"), 0);
    QCOMPARE(count("SELECT count(*) FROM assignment_history"),
             m_countsBefore.value("assignment_history"));
}

void TestSqlInjection::storedVerbatim_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("payload");
    for (const char* place :
         {"server address", "department name", "global value and subscript", "local variable"})
        addPayloadRows(place);
}

// Texts that are meant to be stored are stored exactly as sent, or, holding
// a NUL, refused (12) and not stored at all.
void TestSqlInjection::storedVerbatim()
{
    QFETCH(QString, place);
    QFETCH(QString, payload);
    const bool refused = payload.contains(QChar(0));
    if (place == "server address" || place == "department name") {
        // Users are never saved: a department is.
        const bool server = place == "server address";
        const QString cls = server ? kKassa : QStringLiteral("QN.ParPersAbt");
        const QString oid = server ? QStringLiteral("1") : QStringLiteral("1||10");
        const QString prop = server ? QStringLiteral("ip") : QStringLiteral("abtbez");
        QCborMap props;
        props.insert(prop, payload);
        const QCborMap saved = m_client.save(cls, oid, props);
        if (refused) {
            QCOMPARE(saved.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::InvalidValue);
            QVERIFY(
                m_client.open(cls, oid).value(Wire::Key::Props).toMap().value(prop).toString() !=
                payload);
            return;
        }
        QVERIFY2(saved.value(Wire::Key::Ok).toBool(),
                 qPrintable(saved.toCborValue().toDiagnosticNotation()));
        const QCborMap opened = m_client.open(cls, oid);
        QCOMPARE(opened.value(Wire::Key::Props).toMap().value(prop).toString(), payload);
        QCOMPARE(count(server ? "SELECT count(*) FROM servers WHERE ip = ?"
                              : "SELECT count(*) FROM departments WHERE abtbez = ?",
                       {payload}),
                 1);
        return;
    }
    // The command language gets the text as a string literal ("" for ").
    QString literal = payload;
    literal.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    literal = QLatin1Char('"') + literal + QLatin1Char('"');
    const bool global = place == "global value and subscript";
    const QString target = global ? QStringLiteral("^INJ(%1)").arg(literal) : QStringLiteral("INJ");
    const QCborMap written =
        m_client.invoke(kWindows, "Xecute", {QStringLiteral("S %1=%2 W %1").arg(target, literal)});
    if (refused && global) {
        QCOMPARE(written.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::InvalidValue);
        QCOMPARE(count("SELECT count(*) FROM globals WHERE name = 'INJ' AND value = ?", {payload}),
                 0);
        return;
    }
    QVERIFY2(written.value(Wire::Key::Ok).toBool(),
             qPrintable(written.toCborValue().toDiagnosticNotation()));
    QCOMPARE(written.value(Wire::Key::Value).toString(), payload);
    if (global)
        QCOMPARE(count("SELECT count(*) FROM globals WHERE name = 'INJ' AND value = ?", {payload}),
                 1);
}

void TestSqlInjection::propertyNamesAreNotColumns()
{
    for (const QString& name :
         {QStringLiteral("passwort = 'x', aktiv"), QStringLiteral("passwort='x' WHERE 1=1 --"),
          QStringLiteral("code"), QStringLiteral("company")}) {
        QCborMap props;
        props.insert(name, QStringLiteral("x"));
        // Users are never saved at all; a department's save names no columns either.
        for (const auto& [cls, oid] : {std::pair{kUser, "1||ABC"}, {"QN.ParPersAbt", "1||10"}}) {
            const QCborMap response = m_client.save(cls, oid, props);
            QVERIFY2(!response.value(Wire::Key::Ok).toBool(), qPrintable(name));
            QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(),
                     Wire::Error::UnknownMember);
        }
    }
    QCOMPARE(count("SELECT count(*) FROM users WHERE password = 'x'"), 0);
}

// After everything above: every table still has its rows, the demo user
// still signs on, and SQLite finds nothing wrong with the file.
void TestSqlInjection::databaseIntact()
{
    QCOMPARE(tableCounts(), m_countsBefore);
    QCOMPARE(count("SELECT count(*) FROM users WHERE company = '1' AND code = 'ABC'"
                   " AND password LIKE 'argon2id:%'"),
             1);
    QSqlQuery q(QSqlDatabase::database("look"));
    QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    const QCborMap users = m_client.query(kUser, "UserViaPasswort", {"demo", "1", ""});
    QCOMPARE(users.value(Wire::Key::Rows).toArray().size(), qsizetype(1));
}

QTEST_GUILESS_MAIN(TestSqlInjection)
#include "tst_sqlinjection.moc"
