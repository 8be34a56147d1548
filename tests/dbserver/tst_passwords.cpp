#include "demofixture.h"

#include <passwordstore.h>
#include <serverclasses.h>

#include <QRegularExpression>
#include <QSqlQuery>

#include <sys/stat.h>

// How passwords are stored: a slow keyed hash with the company's salt, the
// older form still fitting until the user's next sign-on, and a key file that
// is the server's alone.
class TestPasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashes_data();
    void hashes();
    void olderHashesFitAndAreReplaced();
    void keyFileModes_data();
    void keyFileModes();
};

namespace
{
const QByteArray kKey = QByteArray(PasswordHash::kKeyBytes, 'k');
const QByteArray kSalt = QByteArray(PasswordHash::kSaltBytes, 's');

QString storedPassword(QSqlDatabase& db, const QString& code)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT password FROM users WHERE company = '1' AND code = ?"));
    query.addBindValue(code);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}
} // namespace

// Each part of the input changes the hash: the salt, the company, the key and
// the password; the same input gives the same hash, so that one lookup finds
// a user by password.
void TestPasswords::hashes_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("same");

    QTest::newRow("the same input") << kKey << kSalt << "1"
                                    << "demo" << true;
    QTest::newRow("another salt") << kKey << QByteArray(PasswordHash::kSaltBytes, 't') << "1"
                                  << "demo" << false;
    QTest::newRow("another company") << kKey << kSalt << "2"
                                     << "demo" << false;
    QTest::newRow("another key") << QByteArray(PasswordHash::kKeyBytes, 'l') << kSalt << "1"
                                 << "demo" << false;
    QTest::newRow("other case") << kKey << kSalt << "1"
                                << "Demo" << false;
    QTest::newRow("company and password shifted") << kKey << kSalt << "1d"
                                                  << "emo" << false;
}

void TestPasswords::hashes()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, salt);
    QFETCH(QString, company);
    QFETCH(QString, password);
    QFETCH(bool, same);
    const PasswordHash base(kKey);
    const QString stored = base.hash(kSalt, QStringLiteral("1"), QStringLiteral("demo"));
    static const QRegularExpression form(QStringLiteral("^argon2id:[0-9a-f]{64}$"));
    QVERIFY2(form.match(stored).hasMatch(), qPrintable(stored));
    QCOMPARE(PasswordHash(key).hash(salt, company, password) == stored, same);
    QCOMPARE(PasswordHash(key).matches(stored, salt, company, password), same);
    QCOMPARE(base.hash(kSalt, QStringLiteral("1"), QString()), QString());
}

// A namespace of an older server keeps "hmac-sha256:" hashes: the user still
// signs on and is found by password, and the sign-on stores the current form.
void TestPasswords::olderHashesFitAndAreReplaced()
{
    ScratchStorage scratch;
    QString error;
    auto db = scratch.storage.openOrCreate(QStringLiteral("ALT"), &error);
    QVERIFY2(db, qPrintable(error));
    const QString older = db->passwords().legacyHash(QStringLiteral("1"), QStringLiteral("geheim"));
    QSqlQuery insert(db->db());
    insert.prepare(QStringLiteral("INSERT INTO users (company, code, password, aktiv)"
                                  " VALUES ('1', 'ABC', ?, 'J'), ('1', 'ALT', ?, 'J')"));
    insert.addBindValue(older);
    insert.addBindValue(older);
    QVERIFY(insert.exec());

    SessionState state;
    ServerClasses classes(db->db(), state, db->passwords());
    QCOMPARE(classes.query("QN.ParPersEdv", "UserViaPasswort", {"geheim", "1", ""}).values,
             (QVariantList{"ABC", "ALT"}));
    QCOMPARE(classes.invoke("QN.ParPersEdv", "PasswortPruefen", {"1||ABC", "falsch"}).toInt(), 0);
    QCOMPARE(storedPassword(db->db(), QStringLiteral("ABC")), older);
    QCOMPARE(classes.invoke("QN.ParPersEdv", "PasswortPruefen", {"1||ABC", "geheim"}).toInt(), 1);
    QVERIFY(state.signedOn);
    const QString current = storedPassword(db->db(), QStringLiteral("ABC"));
    QVERIFY2(current.startsWith(QLatin1String("argon2id:")), qPrintable(current));
    // Both forms side by side, each found by the one lookup.
    QCOMPARE(classes.query("QN.ParPersEdv", "UserViaPasswort", {"geheim", "1", ""}).values,
             (QVariantList{"ABC", "ALT"}));
    QCOMPARE(classes.invoke("QN.ParPersEdv", "PasswortPruefen", {"1||ABC", "geheim"}).toInt(), 1);
    QCOMPARE(storedPassword(db->db(), QStringLiteral("ALT")), older);
}

// A key file that others may read or change is refused at start, with its
// name and mode, as OpenSSH refuses such a private key.
void TestPasswords::keyFileModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("owner reads and writes") << 0600 << QString();
    QTest::newRow("owner reads") << 0400 << QString();
    QTest::newRow("readable by all") << 0644 << QStringLiteral("0644");
    QTest::newRow("readable by the group") << 0640 << QStringLiteral("0640");
    QTest::newRow("readable by others only") << 0604 << QStringLiteral("0604");
    QTest::newRow("writable by the group") << 0620 << QStringLiteral("0620");
}

void TestPasswords::keyFileModes()
{
    QFETCH(int, mode);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("password.key"));
    QString error;
    QVERIFY2(PasswordHash::fromKeyFile(path, &error), qPrintable(error));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    const Storage storage(dir.path(), QString(), path);
    const std::optional<PasswordHash> key = storage.passwords(&error);
    QCOMPARE(!key, !refusal.isEmpty());
    if (refusal.isEmpty())
        return;
    QVERIFY2(error.contains(path) && error.contains(refusal), qPrintable(error));
    QVERIFY2(error.startsWith(QStringLiteral("Schlüsseldatei")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
