/*
 * Tests the text data file: escaping of field values, import from bytes or from files, export, and
 * how password hashes move between stores. Each case builds a storage of its own, either a
 * DemoFixture holding the demo namespace or an empty ScratchStorage, so imports never see each
 * other. Checks read the SQL tables directly through storedPasswords and count, and filesHoldNone
 * scans SQLite files for clear text. A hashed export only imports into a store that shares its
 * password key file, which is why the round trip hands the source's key file to ScratchStorage.
 */
#include "demofixture.h"

#include <datafile.h>
#include <passwordstore.h>
#include <serverclasses.h>

#include <QSqlQuery>

class TestDataFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escaping_data();
    void escaping();
    void exportImportRoundTrip();
    void importsGoodFile();
    void refusesBadFile_data();
    void refusesBadFile();
    void failedImportLeavesNoNewNamespace();
    void passwordsAreStoredHashed();
    void hashesOfAnotherKeyAreRefused_data();
    void hashesOfAnotherKeyAreRefused();
    void textsAreLoadedExactly();
};

namespace
{
// A file the importer accepts, including a comment line, a blank line and a CRLF line end. The
// truck description "K|ln %25 Tab%09drin" unescapes to "K|ln % Tab\tdrin". The second DOCUMENT
// leaves its last field empty. The USER record carries a password in clear.
const QByteArray kGood = "DORVANEL-DATA\t1\n"
                         "# comment\n"
                         "\n"
                         "TRUCK\t1\t01\tK|ln %25 Tab%09drin\r\n"
                         "DOCUMENT\t1\tLS\t4711\t2026-03-01\t01\n"
                         "DOCUMENT\t1\tLS\t4712\t2026-03-02\t\n"
                         "USER\t1\tABC\tgeheim\tJ\tAnna\t100\t10\t21\t1\n"
                         "GLOBAL\tFA\t1`2026\t0\n"
                         "SERVER\t1\tlokal\t1\t0\t127.0.0.1\t1973\tQUARNO\t0\n";

// Keys each stored password by company and code joined with "||". For example, company 1 and code
// ABC give "1||ABC", the same form PasswortPruefen takes.
QHash<QString, QString> storedPasswords(QSqlDatabase& db)
{
    QHash<QString, QString> result;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT company, code, password FROM users"));
    while (query.next())
        result.insert(query.value(0).toString() + QStringLiteral("||") + query.value(1).toString(),
                      query.value(2).toString());
    return result;
}

// The namespace's files on SQLite (none on PostgreSQL) hold none of the texts.
bool filesHoldNone(const Storage& storage, const QString& ns, const QStringList& texts)
{
    // PostgreSQL keeps no database files in the storage folder, so there is nothing to scan and
    // the check passes.
    if (storage.isPostgres())
        return true;
    // Scans both the database file and its -wal file, since recent writes can sit in the
    // write-ahead log. A file that cannot be opened is skipped.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(storage.path(ns) + suffix);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Each text is searched for as UTF-8 and as the raw UTF-16 code units QString holds in
        // memory, so a text stored in either encoding is caught.
        for (const QString& text : texts) {
            if (bytes.contains(text.toUtf8()) ||
                bytes.contains(
                    QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
                return false;
        }
    }
    return true;
}

// Builds the SQL from the table name and checks no errors. A failed query reads as 0 through the
// invalid QVariant.
int count(QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    query.next();
    return query.value(0).toInt();
}
} // namespace

void TestDataFile::escaping_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("escaped");
    // Backslash, brackets and braces pass through unchanged. Only percent, tab and line ends are
    // escaped, so "100%" becomes "100%25".
    QTest::newRow("seven-bit text unchanged") << "K|ln \\ [x] {a}"
                                              << "K|ln \\ [x] {a}";
    QTest::newRow("percent") << "100%"
                             << "100%25";
    QTest::newRow("tab and line ends") << "a\tb\nc\rd"
                                       << "a%09b%0Ac%0Dd";
}

void TestDataFile::escaping()
{
    QFETCH(QString, plain);
    QFETCH(QString, escaped);
    QCOMPARE(DataFile::escape(plain), escaped);
    QString back;
    QVERIFY(DataFile::unescape(escaped, &back));
    QCOMPARE(back, plain);
    // In every row, unescape must refuse "%41" and a lone "%". So it does not decode every percent
    // sequence, and it fails on a cut-off one.
    QVERIFY(!DataFile::unescape(QStringLiteral("%41"), &back));
    QVERIFY(!DataFile::unescape(QStringLiteral("%"), &back));
}

void TestDataFile::exportImportRoundTrip()
{
    DemoFixture source;
    QVERIFY(source.setUp());
    QSqlQuery change(source.database->db());
    // Adds a globals row holding the control character U+0001, a tab and a percent, so the export
    // has to escape them for the round trip to hold.
    change.prepare(QStringLiteral("INSERT INTO globals VALUES (?, ?, ?)"));
    change.addBindValue(QStringLiteral("X"));
    change.addBindValue(QStringLiteral("a") + QChar(0x01) + QStringLiteral("b"));
    change.addBindValue(QStringLiteral("tab\t%"));
    QVERIFY(change.exec());
    const QByteArray exported =
        DataFile::exportAll(source.database->db(), source.database->passwords());

    // Another server with the same key, as the export's hashes need.
    ScratchStorage scratch(source.storage.passwordKeyFile());
    const Storage& storage = scratch.storage;
    QString error;
    // A fresh namespace in a store that shares the source's key file, so the imported hashes stay
    // valid.
    auto target = storage.openOrCreate(QStringLiteral("COPY"), &error);
    QVERIFY2(DataFile::import(target->db(), target->passwords(), exported, &error),
             qPrintable(error));
    // Exporting the copy must give byte-identical output, which shows the import neither loses nor
    // changes anything.
    QCOMPARE(DataFile::exportAll(target->db(), target->passwords()), exported);
    QCOMPARE(count(target->db(), QStringLiteral("documents")),
             count(source.database->db(), QStringLiteral("documents")));
}

void TestDataFile::importsGoodFile()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    QString error;
    auto db = storage.openOrCreate(QStringLiteral("NEU"), &error);
    QVERIFY2(DataFile::import(db->db(), db->passwords(), kGood, &error), qPrintable(error));
    QSqlQuery query(db->db());
    QVERIFY(query.exec(QStringLiteral("SELECT description FROM trucks")) && query.next());
    // The escapes are decoded, and the CR of the CRLF line end is not kept in the field.
    QCOMPARE(query.value(0).toString(), QStringLiteral("K|ln % Tab\tdrin"));
    // Document 4712 has an empty truck field, which is stored as NULL. It is the only such
    // document.
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM documents WHERE truck_key IS NULL")) &&
            query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

void TestDataFile::refusesBadFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    const QByteArray header = "DORVANEL-DATA\t1\n";
    QTest::newRow("no header") << QByteArray("TRUCK\t1\t01\tx\n") << "Zeile 1: erste Zeile";
    QTest::newRow("empty") << QByteArray() << "die Datei ist leer";
    QTest::newRow("unknown record") << header + "LKW\t1\t01\tx\n"
                                    << "Zeile 2: unbekannte Satzart";
    QTest::newRow("field missing") << header + "TRUCK\t1\t01\n"
                                   << "Zeile 2: TRUCK braucht 3 Felder";
    QTest::newRow("bad number") << header + "TRUCK\t9\t01\tx\nDOCUMENT\t9\tLS\t12a\t2026-01-01\t\n"
                                << "Zeile 3: Belegnummer";
    QTest::newRow("bad date") << header + "DOCUMENT\t1\tLS\t1\t01.02.2026\t\n"
                              << "Zeile 2: Datum";
    // No TRUCK record in the file defines truck 09 for company 9, so the document's last field
    // points nowhere.
    QTest::newRow("unknown truck") << header + "DOCUMENT\t9\tLS\t1\t2026-02-01\t09\n"
                                   << "Zeile 2: verweist";
    QTest::newRow("duplicate") << header + "TRUCK\t9\t01\tx\nTRUCK\t9\t01\ty\n"
                               << "Zeile 3: Eintrag gibt es schon";
    QTest::newRow("bad escape") << header + "TRUCK\t1\t01\t50%\n"
                                << "Zeile 2: ungültige Maskierung";
    QTest::newRow("server id too big") << header + "SERVER\t256\tx\t1\t0\th\t1\tN\t0\n"
                                       << "Zeile 2: Id";
    QTest::newRow("NUL in a field") << header + "TRUCK\t9\t01\ta" + QByteArray(1, '\0') + "b\n"
                                    << "Zeile 2: Ein Text mit dem Zeichen NUL";
    // The backquote separates the pieces of a "Liste" record.
    QTest::newRow("backquote in truck description")
        << header + "TRUCK\t9\t01\tMAN`TGX\n"
        << "Zeile 2: Bezeichnung \"MAN`TGX\" enthält einen Backquote";
    QTest::newRow("backquote in document type")
        << header + "TRUCK\t9\t01\tx\nDOCUMENT\t1\tL`S\t1\t2026-02-01\t\n"
        << "Zeile 3: Belegart \"L`S\" enthält einen Backquote";
    // The byte 0xFF never appears in valid UTF-8, so the whole file is refused with a message that
    // names no line.
    QTest::newRow("not UTF-8") << header + "TRUCK\t1\t01\t\xff\n"
                               << "Die Datei ist kein gültiger UTF-8-Text";
}

void TestDataFile::refusesBadFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    // Imports into the demo namespace, so there are existing trucks whose count must stay the same
    // after the refusal.
    DemoFixture fixture;
    QVERIFY(fixture.setUp());
    const int trucks = count(fixture.database->db(), QStringLiteral("trucks"));
    QString message;
    QVERIFY(!DataFile::import(fixture.database->db(), fixture.database->passwords(), content,
                              &message));
    QVERIFY2(message.startsWith(error), qPrintable(message));
    // A good first record of a bad file is not loaded either.
    QCOMPARE(count(fixture.database->db(), QStringLiteral("trucks")), trucks);
}

void TestDataFile::failedImportLeavesNoNewNamespace()
{
    ScratchStorage scratch;
    const Storage& storage = scratch.storage;
    const QTemporaryDir& dir = scratch.dir;
    QFile file(dir.filePath(QStringLiteral("bad.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("DORVANEL-DATA\t1\nTRUCK\t1\n");
    file.close();
    QString error;
    QVERIFY(!Maintenance::importFile(storage, QStringLiteral("NEU"), file.fileName(), &error));
    QVERIFY(error.contains(QLatin1String("Zeile 2")));
    // The failed import must not leave a half-made namespace NEU behind, so the storage still has
    // none.
    QVERIFY(storage.namespaces().isEmpty());
    QFile good(dir.filePath(QStringLiteral("good.txt")));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write(kGood);
    good.close();
    // The same name succeeds afterwards, which shows the failure left nothing in the way.
    QVERIFY2(Maintenance::importFile(storage, QStringLiteral("NEU"), good.fileName(), &error),
             qPrintable(error));
    QVERIFY(Maintenance::exportFile(storage, QStringLiteral("NEU"),
                                    dir.filePath(QStringLiteral("out.txt")), &error));
    QFile out(dir.filePath(QStringLiteral("out.txt")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll().contains("DOCUMENT\t1\tLS\t4711\t2026-03-01\t01\n"));
}

// No password in clear in the database: not from the demo data, not from an
// import; an export carries the hashes, its salts and the mark of its key, and
// an import under that key takes them back as they are.
void TestDataFile::passwordsAreStoredHashed()
{
    DemoFixture demo;
    QVERIFY(demo.setUp());
    const QHash<QString, QString> demoPasswords = storedPasswords(demo.database->db());
    // The demo has six users, and each stored password must begin with the argon2id prefix instead
    // of the clear text.
    QCOMPARE(demoPasswords.size(), 6);
    for (const QString& stored : demoPasswords)
        QVERIFY2(stored.startsWith(QLatin1String("argon2id:")), qPrintable(stored));
    PasswordStore demoStore(demo.database->db(), demo.database->passwords());
    // matches takes the company as its second argument. The same hash checked for company 2 fails,
    // so a hash only fits the company it was made for.
    QVERIFY(demoStore.matches(demoPasswords.value("1||ABC"), "1", "demo"));
    QVERIFY(demoStore.matches(demoPasswords.value("2||XYZ"), "2", "demo"));
    QVERIFY(!demoStore.matches(demoPasswords.value("1||ABC"), "2", "demo"));
    QVERIFY(filesHoldNone(demo.storage, "QUARNO", {"inaktiv", "ohneabt", "ohneper", "mueller"}));

    ScratchStorage scratch;
    QString error;
    auto db = scratch.storage.openOrCreate(QStringLiteral("NEU"), &error);
    // Replaces the clear password "geheim" in kGood with a longer text that would be easy to find
    // in the files.
    const QByteArray content = QByteArray(kGood).replace("\tgeheim\t", "\tImport-Geheimnis\t");
    QVERIFY2(DataFile::import(db->db(), db->passwords(), content, &error), qPrintable(error));
    const QString stored = storedPasswords(db->db()).value("1||ABC");
    QVERIFY(PasswordHash::isHash(stored));
    QVERIFY(PasswordStore(db->db(), db->passwords()).matches(stored, "1", "Import-Geheimnis"));
    const QByteArray exported = DataFile::exportAll(db->db(), db->passwords());
    // The export carries the hash exactly as stored, a KEY record with this store's fingerprint,
    // and a SALT record for company 1, but never the clear password.
    QVERIFY(exported.contains(stored.toUtf8()));
    QVERIFY(exported.contains("\nKEY\t" + db->passwords().fingerprint().toUtf8() + "\n"));
    QVERIFY(exported.contains("\nSALT\t1\t"));
    QVERIFY(!exported.contains("Import-Geheimnis"));
    // Closes the database before the file scan, so the scan sees what the closed database left on
    // disk.
    db.reset();
    QVERIFY(filesHoldNone(scratch.storage, "NEU", {"Import-Geheimnis"}));

    // A second namespace in the same storage shares the key, so the exported hash is taken over
    // unchanged.
    auto copy = scratch.storage.openOrCreate(QStringLiteral("KOPIE"), &error);
    QVERIFY2(DataFile::import(copy->db(), copy->passwords(), exported, &error), qPrintable(error));
    QCOMPARE(storedPasswords(copy->db()).value("1||ABC"), stored);
    SessionState state;
    ServerClasses classes(copy->db(), state, copy->passwords());
    // Signing on through the server classes with the original clear password must still succeed
    // against the copied hash.
    QCOMPARE(
        classes.invoke("QN.ParPersEdv", "PasswortPruefen", {"1||ABC", "Import-Geheimnis"}).toInt(),
        1);
}

// Hashes fit only under the key they were made under: a file whose hashes
// belong to another key is refused, saying so, and loads nothing.
void TestDataFile::hashesOfAnotherKeyAreRefused_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QString>("refusal"); // empty: loaded

    // A salt of 32 hex digits for company 1.
    const QByteArray salt = "SALT\t1\t" + QByteArray(32, 'a') + "\n";
    // One user record with a current argon2id hash and one with an older hmac-sha256 hash, each 64
    // characters after the prefix, plus one with a clear password. The fields after "J" are left
    // empty.
    const QByteArray current = "USER\t1\tABC\targon2id:" + QByteArray(64, 'b') + "\tJ\t\t\t\t\t\n";
    const QByteArray older = "USER\t1\tABC\thmac-sha256:" + QByteArray(64, 'c') + "\tJ\t\t\t\t\t\n";
    const QByteArray clear = "USER\t1\tABC\tgeheim\tJ\t\t\t\t\t\n";
    const QByteArray otherKey = "KEY\t" + QByteArray(32, '0') + "\n";
    QTest::newRow("hashes of another key")
        << otherKey + salt + current << "passen nicht zum Schlüssel";
    QTest::newRow("older hashes of another key")
        << otherKey + older << "passen nicht zum Schlüssel";
    // The KEY record comes after the hashes and the file is still refused, so the check does not
    // depend on record order.
    QTest::newRow("the key mark after the hashes")
        << older + otherKey << "passen nicht zum Schlüssel";
    // Current hashes need both a KEY record and their company's salt. Either one missing is
    // refused.
    QTest::newRow("current hashes without a key mark") << salt + current << "ohne KEY-Satz";
    QTest::newRow("current hash without its company's salt")
        << "KEY\t%OWN%\n" + current << "ohne Salz der Firma 1";
    // Clear passwords load under any key mark, since the import hashes them under this store's own
    // key.
    QTest::newRow("clear passwords fit every key") << otherKey + clear << QString();
    QTest::newRow("hashes of this server's key") << "KEY\t%OWN%\n" + salt + current << QString();
    // An export of an older server has no mark: its hashes are taken on trust.
    QTest::newRow("older hashes without a key mark") << older << QString();
    // A second SALT for the same company is refused. So is a salt that is not made of hex digits.
    QTest::newRow("a salt twice") << salt + salt << "doppelter Schlüssel";
    QTest::newRow("a salt that is no salt") << QByteArray("SALT\t1\txyz\n") << "Hex-Ziffern";
}

void TestDataFile::hashesOfAnotherKeyAreRefused()
{
    QFETCH(QByteArray, records);
    QFETCH(QString, refusal);
    ScratchStorage scratch;
    QString error;
    auto db = scratch.storage.openOrCreate(QStringLiteral("NEU"), &error);
    QVERIFY2(db, qPrintable(error));
    // Swaps in this store's own fingerprint, which the data rows cannot know in advance.
    records.replace("%OWN%", db->passwords().fingerprint().toUtf8());
    const bool loaded =
        DataFile::import(db->db(), db->passwords(), "DORVANEL-DATA\t1\n" + records, &error);
    // The import must succeed exactly when the row expects no refusal. The error text is shown if
    // it does not.
    QVERIFY2(loaded == refusal.isEmpty(), qPrintable(error));
    if (!loaded) {
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // A refused file loads nothing, neither users nor salts, even when its salt record came
        // first.
        QCOMPARE(count(db->db(), QStringLiteral("users")), 0);
        QCOMPARE(count(db->db(), QStringLiteral("password_salts")), 0);
    }
}

// Texts that begin with a byte order mark (either order), or hold one, are
// stored and given back as in the file, on either database.
void TestDataFile::textsAreLoadedExactly()
{
    // One text begins with U+FFFE, one begins with U+FEFF, one is only U+FEFF, and one ends with
    // U+FEFF.
    const QStringList texts = {QChar(0xFFFE) + QStringLiteral("M}ller"),
                               QChar(0xFEFF) + QStringLiteral("M}ller"), QString(QChar(0xFEFF)),
                               QStringLiteral("a") + QChar(0xFEFF)};
    QByteArray content = "DORVANEL-DATA\t1\n";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each text serves as truck number and as description. The first two differ only in their
        // first character, so dropping the marks would turn them into the same truck.
        content += "TRUCK\t1\t" + texts.at(i).toUtf8() + "\t" + texts.at(i).toUtf8() + "\n";
        content += "GLOBAL\tX\t" + texts.at(i).toUtf8() + "\t" + QByteArray::number(i) + "\n";
    }
    ScratchStorage scratch;
    QString error;
    auto db = scratch.storage.openOrCreate(QStringLiteral("NEU"), &error);
    QVERIFY2(db, qPrintable(error));
    QVERIFY2(DataFile::import(db->db(), db->passwords(), content, &error), qPrintable(error));
    const QByteArray exported = DataFile::exportAll(db->db(), db->passwords());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QByteArray text = texts.at(i).toUtf8();
        // The expected line starts right after a newline, so an added or dropped mark at the start
        // of the field would not match.
        QVERIFY2(exported.contains("\nTRUCK\t1\t" + text + "\t" + text + "\n"),
                 qPrintable(texts.at(i)));
        QVERIFY2(exported.contains("\nGLOBAL\tX\t" + text + "\t" + QByteArray::number(i) + "\n"),
                 qPrintable(texts.at(i)));
    }
}

QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
