#include <serverprocess.h>
#include <wireclient.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The data folder, the databases with their -wal and -shm files, the key file
// and an export hold the users' password hashes: whatever umask the server was
// started with, they are its own user's alone (folders 0700, files 0600).
class TestFileModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servedNamespaceIsTheServersAlone_data();
    void servedNamespaceIsTheServersAlone();
    void importAndExportAreTheServersAlone();
};

namespace
{
constexpr int kInheritedUmask = 022;

int mode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The folder and every entry in it whose mode is not 0700 (folders) or 0600
// (files), as "name mode".
QStringList openToOthers(const QString& folder)
{
    QStringList wrong;
    const auto check = [&](const QString& path, bool isFolder) {
        const int found = mode(path);
        if (found != (isFolder ? 0700 : 0600))
            wrong.append(QStringLiteral("%1 %2")
                             .arg(QFileInfo(path).fileName())
                             .arg(found, 4, 8, QChar('0')));
    };
    check(folder, true);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        check(entry.filePath(), entry.isDir());
    return wrong;
}

// Runs the server program for a task (an import, an export) with the umask
// that an operator's shell commonly has; its log when it fails.
QString runTask(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([] { ::umask(kInheritedUmask); });
    process.start(ServerProcess::program(), arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("did not end");
    const QString log = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? QString()
                                                                                   : log;
}
} // namespace

void TestFileModes::servedNamespaceIsTheServersAlone_data()
{
    QTest::addColumn<bool>("olderDatabase");
    QTest::newRow("data folder made by the server") << false;
    // A database made by an older server (or copied in) that others could read:
    // SQLite gives its -wal and -shm files the database's mode.
    QTest::newRow("database readable by others") << true;
}

void TestFileModes::servedNamespaceIsTheServersAlone()
{
    QFETCH(bool, olderDatabase);
    QTemporaryDir dir;
    ServerProcess server(dir.filePath(QStringLiteral("data")));
    server.setUmask(kInheritedUmask);
    if (olderDatabase) {
        QVERIFY2(server.start(), qPrintable(server.log()));
        QVERIFY(server.stop());
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(server.databasePath() + suffix);
        QVERIFY(::chmod(QFile::encodeName(server.databasePath()).constData(), 0644) == 0);
    }
    QVERIFY2(server.start(), qPrintable(server.log()));
    WireClient client;
    QVERIFY(client.connectTo(server.port()));
    // While a client works, SQLite holds the -wal and -shm files beside the database.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QVERIFY2(QFile::exists(server.databasePath() + suffix), qPrintable(suffix));
    QVERIFY(QFile::exists(QDir(server.dataDir()).filePath(QStringLiteral("password.key"))));
    QCOMPARE(openToOthers(server.dataDir()).join(QStringLiteral(", ")), QString());
}

void TestFileModes::importAndExportAreTheServersAlone()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QFile file(dir.filePath(QStringLiteral("firma.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("DORVANEL-DATA\t1\nTRUCK\t7\t01\tLKW\n");
    file.close();
    const QStringList namespaceArguments = {QStringLiteral("--data"), data,
                                            QStringLiteral("--namespace"), QStringLiteral("FIRMA")};
    QCOMPARE(runTask(namespaceArguments + QStringList{QStringLiteral("--import"), file.fileName()}),
             QString());
    QVERIFY(QFile::exists(QDir(data).filePath(QStringLiteral("FIRMA.sqlite"))));
    QCOMPARE(openToOthers(data).join(QStringLiteral(", ")), QString());

    // A new export, and one that replaces a file others could read.
    const QString fresh = dir.filePath(QStringLiteral("neu.txt"));
    const QString replaced = dir.filePath(QStringLiteral("alt.txt"));
    QFile old(replaced);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QVERIFY(::chmod(QFile::encodeName(replaced).constData(), 0644) == 0);
    for (const QString& exported : {fresh, replaced}) {
        QCOMPARE(runTask(namespaceArguments + QStringList{QStringLiteral("--export"), exported}),
                 QString());
        QVERIFY(QFileInfo(exported).size() > 0);
        QCOMPARE(QString::number(mode(exported), 8), QStringLiteral("600"));
    }
}

QTEST_MAIN(TestFileModes)
#include "tst_filemodes.moc"
