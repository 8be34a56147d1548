#include "demofixture.h"

#include <sys/stat.h>

// How passwords are stored: a key file that is the server's alone.
class TestPasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyFileModes_data();
    void keyFileModes();
};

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
