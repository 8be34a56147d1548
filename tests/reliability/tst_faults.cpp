// Faults against the real server: killed in the middle of saving, killed
// while the main window saves, a data folder that takes no more bytes (past a
// file size limit, on a disk that is full) and one that takes no writes at all.
#include "cuttingproxy.h"
#include "killseries.h"
#include "serverprocess.h"
#include <demosignon.h>

#include "mainwindowfixture.h"

#include "anmeldung.h"
#include "dberror.h"
#include "global.h"
#include "netconnection.h"

#include "datebox.h"
#include "listgrid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// History rows of a document, as "old>new".
QStringList history(const QString& databasePath, const QString& key)
{
    // Fixed connection name; the handle is scoped so that removeDatabase runs with no user of the
    // connection left.
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "faults");
        db.setDatabaseName(databasePath);
        db.open();
        QSqlQuery query(db);
        query.prepare("SELECT old_truck, new_truck FROM assignment_history"
                      " WHERE company = '1' AND doc_type = ? AND doc_number = ? ORDER BY id");
        // "LS  123456789" gives "LS" from the first section and 123456789 from the last, which
        // skips the empty section between the two spaces.
        query.addBindValue(key.section(' ', 0, 0));
        query.addBindValue(key.section(' ', -1).toLongLong());
        query.exec();
        while (query.next())
            rows.append(query.value(0).toString() + '>' + query.value(1).toString());
    }
    QSqlDatabase::removeDatabase("faults");
    return rows;
}

QString integrity(const QString& databasePath)
{
    QString verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "integrity");
        db.setDatabaseName(databasePath);
        db.open();
        QSqlQuery query(db);
        query.exec("PRAGMA integrity_check");
        // The first row of integrity_check, or the error text when there is none, so a database
        // that fails to open never reads as "ok".
        verdict = query.next() ? query.value(0).toString() : query.lastError().text();
    }
    QSqlDatabase::removeDatabase("integrity");
    return verdict;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty array on any failure, which the caller checks against.
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// Takes every write permission off the data folder and its files, as a
// read-only mount would, or gives them back.
void setReadOnly(const QString& dataDir, bool readOnly)
{
    constexpr QFile::Permissions read =
        QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    constexpr QFile::Permissions enter =
        QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // When giving write back, only the owner and user write bits are set again.
    const QFile::Permissions write =
        readOnly ? QFile::Permissions() : QFile::WriteOwner | QFile::WriteUser;
    const QDir dir(dataDir);
    // The password key stays its owner's alone: the server refuses one others may read.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (name != QLatin1String("password.key"))
            QFile::setPermissions(dir.filePath(name), read | write);
    }
    // The folder keeps read and enter for everyone, so a server running as another user can still
    // reach it.
    QFile::setPermissions(dataDir, read | enter | write);
}

// Writes into path until the disk holding it takes no more bytes.
bool fillDisk(const QString& path)
{
    QFile file(path);
    // Unbuffered, so each write goes straight to the file and a short write shows at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray chunk(4096, 'x');
    while (file.write(chunk) == chunk.size()) {
    }
    // A failing fsync still counts as full when the cause is ENOSPC.
    return ::fsync(file.handle()) == 0 || errno == ENOSPC;
}

// Whether the process has the file open.
bool holdsFile(qint64 pid, const QString& path)
{
    // Compares the canonical path with the targets of the /proc/<pid>/fd links, which exist only
    // on Linux.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        if (QFileInfo(descriptors.filePath(fd)).symLinkTarget() == target)
            return true;
    }
    return false;
}

void setFileSizeLimit(qint64 pid, rlim_t bytes)
{
    rlimit limit = {};
    ::prlimit(pid_t(pid), RLIMIT_FSIZE, nullptr, &limit);
    limit.rlim_cur = bytes;
    QCOMPARE(::prlimit(pid_t(pid), RLIMIT_FSIZE, &limit, nullptr), 0);
}
} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWhileSavingKeepsEveryAcknowledgement_data();
    void killedWhileSavingKeepsEveryAcknowledgement();
    void speichernCutOffSendsOnlyTheUnansweredLater_data();
    void speichernCutOffSendsOnlyTheUnansweredLater();
    void fullDataFolderRefusesWritesAndKeepsReading();
    void fullDiskServesSignOnsAfterEveryClientLeft_data();
    void fullDiskServesSignOnsAfterEveryClientLeft();
    void readOnlyDataFolderRefusesWritesAndKeepsReading();
};

// The short run of what scripts/reliability.sh does twenty times with 1,000
// calls, with the calls one by one and all at once.
void TestFaults::killedWhileSavingKeepsEveryAcknowledgement_data()
{
    // Each row runs the whole kill series with one way of sending.
    QTest::addColumn<Sending>("sending");
    QTest::newRow("one by one") << Sending::OneByOne;
    QTest::newRow("all at once") << Sending::AllAtOnce;
}

void TestFaults::killedWhileSavingKeepsEveryAcknowledgement()
{
    QFETCH(Sending, sending);
    QTemporaryDir dir;
    // 3 rounds of 200 calls with seed 7.
    const KillFigures figures = runKillSeries(dir.filePath("data"), 3, 200, 7, sending);
    QVERIFY2(figures.problems.isEmpty(), qPrintable(figures.problems.join('\n')));
    QCOMPARE(figures.rounds, 3);
    // On average at least 20 acknowledged calls per round.
    QVERIFY(figures.acknowledged >= 3 * 20);
    if (sending == Sending::OneByOne)
        QCOMPARE(figures.cutOffStored + figures.cutOffAbsent, 3);
}

// "Speichern" sends all rows at once. Whatever ends the connection, the rows
// whose answers came are saved and unmarked, the others stay marked; the next
// "Speichern" sends only those, and every document ends with its one change.
void TestFaults::speichernCutOffSendsOnlyTheUnansweredLater_data()
{
    QTest::addColumn<bool>("kill"); // the server dies, else only the connection
    QTest::newRow("server killed at the fourth call") << true;
    QTest::newRow("connection cut after the third answer") << false;
}

void TestFaults::speichernCutOffSendsOnlyTheUnansweredLater()
{
    QFETCH(bool, kill);
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("data"));
    QVERIFY2(server.start(), qPrintable(server.log()));
    CuttingProxy proxy;
    proxy.setUpstream(server.port());

    MainWindowFixture f;
    // Registered before the window starts, so the sign-on goes through the network connector.
    registerNetConnector();
    f.session.clock.setNow(QDateTime::currentDateTime());
    // The command line points the window at the proxy's port, so the proxy can kill the server or
    // cut the connection.
    global.gKommandozeile = QStringLiteral("1 0 ABC demo 127.0.0.1 %1 QUARNO").arg(proxy.port());
    global.gKommandozeileGelesen = true;
    f.start(user_anmeld);
    // An empty start date lists every document, so at least six can be found.
    f.datumab()->setText(QString());
    f.search();
    QVERIFY(f.documents()->rowCount() >= 6);
    QStringList keys;
    for (int row = 0; row < 6; ++row) {
        keys.append(f.documents()->cellText(row, 0));
        // Row r gets truck r+1, the list below, and a truck tag marks a row as not yet saved.
        f.assign(row, row + 1);
    }
    const QStringList trucks = {"01", "02", "03", "04", "05", "06"};
    for (int row = 0; row < 6; ++row)
        QCOMPARE(f.documents()->rowTag(row), trucks.at(row));

    if (kill)
        proxy.killServerAt(4, server.processId());
    else
        proxy.cutAfterAnswer(3);
    f.button("BUSpeich")->click();
    // Exactly one message box, the one reporting that saving failed.
    QCOMPARE(f.session.boxes.shown.size(), 1);
    QVERIFY2(f.session.boxes.shown.first().text.contains("Das Speichern der Zuordnungen"),
             qPrintable(f.session.boxes.shown.first().text));
    // The answered rows are the first ones; with the server killed, answers
    // to calls it took may be lost on the way.
    int answered = 0;
    // The answered rows are the leading ones whose tag was cleared.
    while (answered < 6 && f.documents()->rowTag(answered).isEmpty())
        ++answered;
    if (kill)
        QVERIFY(answered <= 3);
    else
        QCOMPARE(answered, 3);
    for (int row = 0; row < 6; ++row) {
        // Every answered row has exactly one history row, so nothing was written twice.
        QCOMPARE(f.documents()->rowTag(row), row < answered ? QString() : trucks.at(row));
        if (row < answered)
            QCOMPARE(history(server.databasePath(), keys.at(row)),
                     QStringList{'>' + trucks.at(row)});
    }

    if (kill)
        QVERIFY2(server.start(), qPrintable(server.log()));
    // Disarms the proxy, zeroes its call count and points it at the server's current port before
    // the second save.
    proxy.killServerAt(0, 0);
    proxy.cutAfterAnswer(0);
    proxy.resetCount();
    proxy.setUpstream(server.port());
    f.button("BUSpeich")->click();
    // No further message box: the second save succeeds.
    QVERIFY2(f.session.boxes.shown.size() == 1, qPrintable(f.session.boxes.shown.last().text));
    // Only the still-marked rows go out: 3 answered rows leave 3 calls.
    QCOMPARE(proxy.passedCalls(), 6 - answered);
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(f.documents()->rowTag(row), QString());
        QCOMPARE(history(server.databasePath(), keys.at(row)), QStringList{'>' + trucks.at(row)});
    }
    QCOMPARE(integrity(server.databasePath()), QStringLiteral("ok"));
}

void TestFaults::fullDataFolderRefusesWritesAndKeepsReading()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("data"));
    QVERIFY2(server.start(), qPrintable(server.log()));
    NetConnection connection(3000, 10000);
    QVERIFY2(connection.Connect(server.connectionString()), qPrintable(connection.lastError()));
    QVERIFY(demoAnmelden(connection));
    const QVariant date = QDate::currentDate();
    const auto save = [&](const QString& truck) {
        connection.ClassObject("Auftrag.Lkw")
            ->call("setlkwnr", {"1", "LS  123456789", truck, date});
    };
    const auto readBack = [&] {
        return connection.OpenById("QN.ParPersEdv", "1||ABC")->property("PNAME").toString() + '/' +
               history(server.databasePath(), "LS  123456789").join(',');
    };
    save("01");
    const QString before = readBack();
    // The user's name, a slash, then the history: one row from no truck to 01.
    QCOMPARE(before, QStringLiteral("Anna B{cker/>01"));

    // No byte more may go to any file of the server.
    setFileSizeLimit(server.processId(), 1);
    try {
        save("02");
        QFAIL("saved on a full disk");
    } catch (const DbError& e) {
        QVERIFY2(e.description().contains("Datenbankfehler"), qPrintable(e.description()));
    }
    QVERIFY2(connection.IsConnected(), "a failed write must not cost the connection");
    QCOMPARE(readBack(), before);
    // A new client can still sign on and read while the limit holds.
    NetConnection second(3000, 10000);
    QVERIFY2(second.Connect(server.connectionString()), qPrintable(second.lastError()));
    QVERIFY(demoAnmelden(second));
    QCOMPARE(second.OpenById("QN.PersBasis", "1||100")->property("Fax").toString(),
             QStringLiteral("+49 89 123456-99"));

    setFileSizeLimit(server.processId(), RLIM_INFINITY);
    save("03");
    // The refused 02 left no history row, only 01 and then 03.
    QCOMPARE(history(server.databasePath(), "LS  123456789"), (QStringList{">01", "01>03"}));
    QVERIFY(server.stop());
    QCOMPARE(integrity(server.databasePath()), QStringLiteral("ok"));
}

// A disk that is really full (a small tmpfs; mounting it needs root): once
// every client has left, or the server has started again, a client still signs
// on and reads, and saving fails plainly until there is room again.
void TestFaults::fullDiskServesSignOnsAfterEveryClientLeft_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("every client left") << false;
    QTest::newRow("server started again") << true;
}

void TestFaults::fullDiskServesSignOnsAfterEveryClientLeft()
{
    QFETCH(bool, restart);
    if (!ServerProcess::isRoot())
        QSKIP("mounting a small disk needs root");
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    QVERIFY(QDir().mkpath(data));
    // An 8 MiB tmpfs that only its owner may enter, so filling it is quick.
    if (::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0, "size=8m,mode=0700") != 0)
        QSKIP("no tmpfs can be mounted here");
    ServerProcess server(data);
    // Kills the server and detaches the mount even when a check fails and returns early.
    const auto unmount = qScopeGuard([&] {
        server.kill();
        ::umount2(QFile::encodeName(data).constData(), MNT_DETACH);
    });
    QVERIFY2(server.start(), qPrintable(server.log()));
    const QVariant date = QDate::currentDate();
    const auto save = [&](NetConnection& connection, const QString& truck) {
        connection.ClassObject("Auftrag.Lkw")
            ->call("setlkwnr", {"1", "LS  123456789", truck, date});
    };
    // What a signing-on client reads: its user, the trucks, a document's history.
    const auto reads = [](NetConnection& connection) {
        QStringList read{
            connection.OpenById("QN.ParPersEdv", "1||ABC")->property("PNAME").toString()};
        DbResultSetPtr trucks = connection.OpenQuery("Auftrag.Lkw", "ParLkw");
        trucks->Execute({"1"});
        int count = 0;
        while (trucks->Next())
            ++count;
        read.append(QString::number(count));
        DbResultSetPtr history = connection.OpenQuery("Auftrag.Lkw", "Verlauf");
        history->Execute({"1", "LS  123456789"});
        while (history->Next())
            read.append(history->Column(3).toString() + '>' + history->Column(4).toString());
        return read.join('/');
    };
    const auto leaveAll = [&](std::unique_ptr<NetConnection>& connection) {
        connection.reset();
        // Leaving is complete once the server no longer holds the database file open, checked for
        // up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!holdsFile(server.processId(), server.databasePath()), 10000);
    };
    auto connection = std::make_unique<NetConnection>(3000, 10000);
    QVERIFY2(connection->Connect(server.connectionString()), qPrintable(connection->lastError()));
    QVERIFY(demoAnmelden(*connection));
    save(*connection, "01");
    // User name, truck count, and the single history row.
    const QString stored = QStringLiteral("Anna B{cker/20/>01");
    QCOMPARE(reads(*connection), stored);
    leaveAll(connection);

    // Fills the whole tmpfs, so any write the server tries now finds no space.
    QVERIFY(fillDisk(QDir(data).filePath("fill")));
    if (restart) {
        QVERIFY(server.stop());
        QVERIFY2(server.start(), qPrintable(server.log()));
    }
    // Twice: the second time after a client has left the full disk again.
    for (int round = 0; round < 2; ++round) {
        connection = std::make_unique<NetConnection>(3000, 10000);
        QVERIFY2(connection->Connect(server.connectionString()),
                 qPrintable(connection->lastError()));
        QVERIFY(demoAnmelden(*connection));
        QCOMPARE(reads(*connection), stored);
        try {
            save(*connection, "02");
            QFAIL("saved on a full disk");
        } catch (const DbError& e) {
            // The exact text a client sees on a full disk.
            QCOMPARE(e.description(),
                     QStringLiteral("Datenbankfehler: Der Datenträger des Servers ist voll, es "
                                    "wurde nichts gespeichert"));
        }
        QVERIFY2(connection->IsConnected(), "a failed write must not cost the connection");
        QCOMPARE(reads(*connection), stored);
        // After the first round the client leaves, so the second round signs on with no client
        // left on the full disk.
        if (round == 0)
            leaveAll(connection);
    }

    QVERIFY(QFile::remove(QDir(data).filePath("fill")));
    save(*connection, "03");
    // Verlauf lists the newer row first here, whereas history() orders by id.
    QCOMPARE(reads(*connection), QStringLiteral("Anna B{cker/20/01>03/>01"));
    connection.reset();
    QVERIFY(server.stop());
    QCOMPARE(history(server.databasePath(), "LS  123456789"), (QStringList{">01", "01>03"}));
    QCOMPARE(integrity(server.databasePath()), QStringLiteral("ok"));
}

void TestFaults::readOnlyDataFolderRefusesWritesAndKeepsReading()
{
    QTemporaryDir dir;
    ServerProcess server(dir.filePath("data"));
    QVERIFY2(server.start(), qPrintable(server.log()));
    const QVariant date = QDate::currentDate();
    const auto save = [&](NetConnection& connection, const QString& truck) {
        connection.ClassObject("Auftrag.Lkw")
            ->call("setlkwnr", {"1", "LS  123456789", truck, date});
    };
    {
        NetConnection connection(3000, 10000);
        QVERIFY2(connection.Connect(server.connectionString()), qPrintable(connection.lastError()));
        QVERIFY(demoAnmelden(connection));
        QVERIFY(demoAnmelden(connection));
        save(connection, "01");
    }
    QVERIFY(server.stop());
    // The database file's hash while the server is stopped; after the read-only run it must be
    // unchanged.
    const QByteArray stored = fileHash(server.databasePath());
    QVERIFY(!stored.isEmpty());

    // Root writes anyway: the server then runs as nobody, who must reach the folder.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    setReadOnly(server.dataDir(), true);
    // Gives the write bits back even when a check returns early.
    const auto restore = qScopeGuard([&] { setReadOnly(server.dataDir(), false); });
    server.setUnprivileged(true);
    // Run as nobody, the server owns its key, as a service's user does.
    const QByteArray key = QFile::encodeName(QDir(server.dataDir()).filePath("password.key"));
    // 65534 is used as the owner's user and group; this only happens when running as root.
    QVERIFY(!ServerProcess::isRoot() || ::chown(key.constData(), 65534, 65534) == 0);
    QVERIFY2(server.start(), qPrintable(server.log()));
    // The server must report the namespace as write-protected in its log at start.
    QVERIFY2(server.log().contains("Namespace QUARNO ist schreibgeschützt"),
             qPrintable(server.log()));

    NetConnection connection(3000, 10000);
    QVERIFY2(connection.Connect(server.connectionString()), qPrintable(connection.lastError()));
    QVERIFY(demoAnmelden(connection));
    const auto reads = [](NetConnection& c) {
        DbResultSetPtr trucks = c.OpenQuery("Auftrag.Lkw", "ParLkw");
        trucks->Execute({"1"});
        int count = 0;
        while (trucks->Next())
            ++count;
        return c.OpenById("QN.ParPersEdv", "1||ABC")->property("PNAME").toString() + '/' +
               QString::number(count);
    };
    QCOMPARE(reads(connection), QStringLiteral("Anna B{cker/20"));
    try {
        save(connection, "02");
        QFAIL("saved into a read-only folder");
    } catch (const DbError& e) {
        QVERIFY2(e.description().contains("schreibgeschützt"), qPrintable(e.description()));
    }
    QVERIFY2(connection.IsConnected(), "a refused write must not cost the connection");
    // The refused save left the reads unchanged on the same connection.
    QCOMPARE(reads(connection), QStringLiteral("Anna B{cker/20"));
    NetConnection second(3000, 10000);
    QVERIFY2(second.Connect(server.connectionString()), qPrintable(second.lastError()));
    QVERIFY(demoAnmelden(second));
    QCOMPARE(reads(second), QStringLiteral("Anna B{cker/20"));
    QVERIFY(server.stop());

    // Not one byte of the database changed while the folder was read-only.
    QCOMPARE(fileHash(server.databasePath()), stored);
    // Write bits are given back before the history and integrity are read.
    setReadOnly(server.dataDir(), false);
    QCOMPARE(history(server.databasePath(), "LS  123456789"), QStringList{">01"});
    QCOMPARE(integrity(server.databasePath()), QStringLiteral("ok"));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
