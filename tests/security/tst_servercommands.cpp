#include <messages.h>
#include <serverprocess.h>
#include <testserver.h>
#include <wireclient.h>

#include <QCborArray>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The operator's commands of dorvanel-server on the users of a namespace,
// run as processes of their own beside the serving server, and what the
// server says when it starts on a fresh folder or refuses to start.
class TestServerCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void deactivatingEndsConnections();
    void activatingAgainLetsSignOn();
    void settingAPassword();
    void refusedCommands_data();
    void refusedCommands();
    void importUnderAnotherKeyIsRefused();
    void freshFolderSaysHowToBegin();
    void refusedStarts_data();
    void refusedStarts();

private:
    struct Result {
        int exitCode = -1;
        QString output;
    };
    // Runs dorvanel-server on the test server's storage with the arguments
    // (and input on its standard input) until it ends.
    Result run(const QStringList& arguments, const QByteArray& input = {}) const;
    static Result runProgram(const QStringList& arguments, const QByteArray& input = {});
    // Whether a connection signed on can read the trucks (16 otherwise).
    static bool signedOn(WireClient& client);

    TestServer m_server{{QStringLiteral("--user-recheck"), QStringLiteral("0.1")}};
    QTemporaryDir m_dir;
};

void TestServerCommands::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
}

TestServerCommands::Result TestServerCommands::runProgram(const QStringList& arguments,
                                                          const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ServerProcess::program(), arguments);
    Result result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

TestServerCommands::Result TestServerCommands::run(const QStringList& arguments,
                                                   const QByteArray& input) const
{
    QStringList all{QStringLiteral("--data"), m_server.dataDir(), QStringLiteral("--namespace"),
                    QStringLiteral("QUARNO")};
    if (!m_server.databaseUrl().isEmpty())
        all += {QStringLiteral("--database-url"), m_server.databaseUrl()};
    return runProgram(all + arguments, input);
}

bool TestServerCommands::signedOn(WireClient& client)
{
    return client.query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"), {"1"})
        .value(Wire::Key::Ok)
        .toBool();
}

// A deactivated user's connections end within --user-recheck, and its right
// password no longer signs on; the command and the end are logged.
void TestServerCommands::deactivatingEndsConnections()
{
    WireClient before;
    QVERIFY(before.connectTo(m_server.port()));
    QVERIFY(signedOn(before));
    const Result result = run({QStringLiteral("--deactivate-user"), QStringLiteral("1||ABC")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QVERIFY2(
        result.output.contains(QStringLiteral("Benutzer 1||ABC in Namespace QUARNO deaktiviert")),
        qPrintable(result.output));

    const QCborMap ended = before.receive();
    QCOMPARE(ended.value(Wire::Key::Id).toInteger(), 0);
    QCOMPARE(ended.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::NotSignedOn);
    QVERIFY(before.receive().isEmpty());
    QVERIFY(!before.isConnected());
    QVERIFY2(m_server.log().contains(QStringLiteral("Benutzer 1||ABC ist nicht mehr aktiv")),
             qPrintable(m_server.log()));

    WireClient after;
    QVERIFY(after.connectTo(m_server.port(), QStringLiteral("QUARNO"), false));
    // The password fits, the user is not active: no sign-on.
    QVERIFY(after.anmelden());
    QVERIFY(!signedOn(after));
}

void TestServerCommands::activatingAgainLetsSignOn()
{
    const Result result = run({QStringLiteral("--activate-user"), QStringLiteral("1||ABC")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QVERIFY(
        result.output.contains(QStringLiteral("Benutzer 1||ABC in Namespace QUARNO aktiviert")));
    WireClient client;
    QVERIFY(client.connectTo(m_server.port()));
    QVERIFY(signedOn(client));
}

// The new password comes from standard input, counts from the next check, and
// reaches no log; connections signed on before go on.
void TestServerCommands::settingAPassword()
{
    WireClient before;
    QVERIFY(before.connectTo(m_server.port()));
    const QString password = QStringLiteral("Neu-Geheim-7");
    const Result result =
        run({QStringLiteral("--set-password"), QStringLiteral("1||OAB")}, password.toUtf8() + "\n");
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QVERIFY(result.output.contains(
        QStringLiteral("Benutzer 1||OAB in Namespace QUARNO hat ein neues Passwort")));
    QVERIFY(!result.output.contains(password));
    WireClient client;
    QVERIFY(client.connectTo(m_server.port(), QStringLiteral("QUARNO"), false));
    QVERIFY(!client.anmelden(QStringLiteral("1||OAB"), QStringLiteral("ohneabt")));
    QVERIFY(client.anmelden(QStringLiteral("1||OAB"), password));
    QVERIFY(signedOn(client));
    QVERIFY(signedOn(before));
    QVERIFY(!m_server.log().contains(password));

    // A personnel code as shown, with its umlaut, names the stored one.
    const Result umlaut =
        run({QStringLiteral("--set-password"), QStringLiteral("1||MÜL")}, "Jürgen-9\n");
    QVERIFY2(umlaut.exitCode == 0, qPrintable(umlaut.output));
    QVERIFY(client.anmelden(QStringLiteral("1||M]L"), QStringLiteral("Jürgen-9")));
}

void TestServerCommands::refusedCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown user") << QStringList{"--deactivate-user", "1||NIX"} << QByteArray()
                                  << "Benutzer 1||NIX gibt es in Namespace QUARNO nicht";
    QTest::newRow("no company") << QStringList{"--activate-user", "ABC"} << QByteArray()
                                << "Firma||Personalcode erwartet";
    QTest::newRow("password on the command line")
        << QStringList{"--set-password", "1||ABC", "geheim"} << QByteArray("geheim\n")
        << "Unerwartetes Argument: geheim";
    QTest::newRow("no password") << QStringList{"--set-password", "1||ABC"} << QByteArray()
                                 << "Kein Passwort auf der Standardeingabe";
    QTest::newRow("empty password")
        << QStringList{"--set-password", "1||ABC"} << QByteArray("\n") << "Leeres Passwort";
    QTest::newRow("two tasks at once")
        << QStringList{"--deactivate-user", "1||ABC", "--activate-user", "1||INA"} << QByteArray()
        << "nur eine Aufgabe je Aufruf";
}

void TestServerCommands::refusedCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    const Result result = run(arguments, input);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.output.contains(message), qPrintable(result.output));
    // Nothing changed: the demo user still signs on with its password.
    WireClient client;
    QVERIFY(client.connectTo(m_server.port()));
}

// An export names the key of its hashes: a server with another key refuses to
// import it, saying why; with the exporter's key (--password-key) it loads.
void TestServerCommands::importUnderAnotherKeyIsRefused()
{
    const QString file = m_dir.filePath(QStringLiteral("quarno.txt"));
    const Result exported = run({QStringLiteral("--export"), file});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.output));

    TestServer other;
    const QStringList target{QStringLiteral("--data"),      other.dataDir(),
                             QStringLiteral("--namespace"), QStringLiteral("KOPIE"),
                             QStringLiteral("--import"),    file};
    const QStringList url =
        other.databaseUrl().isEmpty()
            ? QStringList()
            : QStringList{QStringLiteral("--database-url"), other.databaseUrl()};
    const Result refused = runProgram(target + url);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.output.contains(QStringLiteral("passen nicht zum Schlüssel dieses Servers")),
             qPrintable(refused.output));
    const Result loaded =
        runProgram(target + url +
                   QStringList{QStringLiteral("--password-key"),
                               QDir(m_server.dataDir()).filePath(QStringLiteral("password.key"))});
    QVERIFY2(loaded.exitCode == 0, qPrintable(loaded.output));
}

// A fresh install's log says how to make the first namespace.
void TestServerCommands::freshFolderSaysHowToBegin()
{
    QTemporaryDir dir;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(ServerProcess::program(),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                  dir.filePath(QStringLiteral("data"))});
    QVERIFY(server.waitForStarted(10000));
    QString log;
    while (!log.contains(QLatin1String("Bereit auf")) && server.waitForReadyRead(10000))
        log += QString::fromUtf8(server.readAll());
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QVERIFY2(log.contains(QStringLiteral("Noch kein Namespace vorhanden")) &&
                 log.contains(QStringLiteral("--namespace NAME --import DATEI")),
             qPrintable(log));
}

// The server refuses to start with a key file that others may read (naming
// it and its mode), and with a database URL it cannot use (without logging
// the URL's password).
void TestServerCommands::refusedStarts_data()
{
    QTest::addColumn<int>("keyMode");
    QTest::addColumn<QString>("databaseUrl");
    QTest::addColumn<QString>("message");
    QTest::newRow("key readable by all") << 0644 << QString() << "hat die Rechte 0644";
    QTest::newRow("key readable by the group") << 0640 << QString() << "hat die Rechte 0640";
    QTest::newRow("database URL of another kind") << 0600 << "mysql://anna:ge-heim@db.example/firma"
                                                  << "mysql://anna:***@db.example/firma";
}

void TestServerCommands::refusedStarts()
{
    QFETCH(int, keyMode);
    QFETCH(QString, databaseUrl);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("password.key"));
    QFile file(key);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, 'a') + '\n');
    file.close();
    QVERIFY(::chmod(QFile::encodeName(key).constData(), mode_t(keyMode)) == 0);
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          dir.path()};
    if (!databaseUrl.isEmpty())
        arguments += {QStringLiteral("--database-url"), databaseUrl};
    const Result result = runProgram(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.output.contains(message), qPrintable(result.output));
    QVERIFY(!result.output.contains(QLatin1String("Bereit auf")));
    if (keyMode != 0600)
        QVERIFY(result.output.contains(key));
    QVERIFY(!result.output.contains(QLatin1String("ge-heim")));
}

QTEST_GUILESS_MAIN(TestServerCommands)
#include "tst_servercommands.moc"
