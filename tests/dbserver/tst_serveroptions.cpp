#include <serveroptions.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The configuration file of --config and how the command line overrides it.
class TestServerOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileAndCommandLine_data();
    void fileAndCommandLine();
    void badFiles_data();
    void badFiles();
    void missingFileIsAnError();
    void passwordSettings_data();
    void passwordSettings();

private:
    QString writeConfig(const QByteArray& text);
    QTemporaryDir m_dir;
};

QString TestServerOptions::writeConfig(const QByteArray& text)
{
    const QString path = m_dir.filePath(QStringLiteral("dorvanel-server.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestServerOptions::fileAndCommandLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<int>("maxClients");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("ns");

    const QByteArray full = "# Kommentar\n"
                            "\n"
                            "  port = 2000  \n"
                            "data=/var/lib/dorvanel-server\n"
                            "max-clients = 500\n"
                            "demo = yes\n"
                            "namespace = firma\n";
    QTest::newRow("file only") << full << QStringList() << quint16(2000)
                               << "/var/lib/dorvanel-server" << 500 << true << "FIRMA";
    QTest::newRow("command line overrides")
        << full
        << QStringList{QStringLiteral("--port=0"), QStringLiteral("--data=/tmp/d"),
                       QStringLiteral("--namespace"), QStringLiteral("QUARNO")}
        << quint16(0) << "/tmp/d" << 500 << true << "QUARNO";
    QTest::newRow("command line before --config overrides too")
        << full << QStringList{QStringLiteral("--max-clients=7")} << quint16(2000)
        << "/var/lib/dorvanel-server" << 7 << true << "FIRMA";
    QTest::newRow("switch off") << QByteArray("demo = false\ndata = /d\n") << QStringList()
                                << quint16(1973) << "/d" << 100 << false << "QUARNO";
    QTest::newRow("switch on the command line")
        << QByteArray("demo = 0\ndata = /d\n") << QStringList{QStringLiteral("--demo")}
        << quint16(1973) << "/d" << 100 << true << "QUARNO";
    QTest::newRow("empty file") << QByteArray() << QStringList{QStringLiteral("--data=/d")}
                                << quint16(1973) << "/d" << 100 << false << "QUARNO";
    QTest::newRow("CR LF lines") << QByteArray("port = 3000\r\ndata = /e\r\n") << QStringList()
                                 << quint16(3000) << "/e" << 100 << false << "QUARNO";
}

void TestServerOptions::fileAndCommandLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    const QString path = writeConfig(file);
    QStringList all{QStringLiteral("dorvanel-server")};
    // --config after the first argument: its place on the command line does not matter.
    all += arguments.mid(0, 1);
    all += {QStringLiteral("--config"), path};
    all += arguments.mid(1);

    ServerOptions options;
    QString error;
    QVERIFY2(options.parse(all, &error), qPrintable(error));
    QTEST(options.config.port, "port");
    QTEST(options.config.dataDir, "dataDir");
    QTEST(options.config.maxClients, "maxClients");
    QTEST(options.demo, "demo");
    QTEST(options.ns, "ns");
}

void TestServerOptions::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown name") << QByteArray("data = /d\nlisten-all = 1\n")
                                  << "Zeile 2: unbekannte Einstellung \"listen-all\"";
    QTest::newRow("no equals sign") << QByteArray("port 2000\n") << "Zeile 1: \"name = wert\"";
    QTest::newRow("bad switch") << QByteArray("allow-plain = vielleicht\n")
                                << "Zeile 1: allow-plain ist true oder false";
    QTest::newRow("config in the file")
        << QByteArray("config = /etc/x\n") << "unbekannte Einstellung \"config\"";
    QTest::newRow("help in the file")
        << QByteArray("help = true\n") << "unbekannte Einstellung \"help\"";
    QTest::newRow("bad value is checked like the option")
        << QByteArray("port = 70000\n") << "--port: 0 bis 65535 erwartet";
    QTest::newRow("non-loopback without TLS")
        << QByteArray("listen = 0.0.0.0\n") << "ist keine Loopback-Adresse";
    QTest::newRow("a task on a user is no setting")
        << QByteArray("deactivate-user = 1||ABC\n") << "unbekannte Einstellung \"deactivate-user\"";
    QTest::newRow("pause out of range") << QByteArray("auth-delay = 61\n") << "--auth-delay";
}

void TestServerOptions::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    ServerOptions options;
    QString message;
    QVERIFY(!options.parse(
        {QStringLiteral("dorvanel-server"), QStringLiteral("--config"), writeConfig(file)},
        &message));
    QVERIFY2(message.contains(error), qPrintable(message));
}

void TestServerOptions::missingFileIsAnError()
{
    ServerOptions options;
    QString message;
    QVERIFY(!options.parse({QStringLiteral("dorvanel-server"),
                            QStringLiteral("--config=") + m_dir.filePath(QStringLiteral("nix"))},
                           &message));
    QVERIFY2(message.startsWith(QStringLiteral("--config: ")), qPrintable(message));
}

// The pauses after wrong passwords, the check of signed-on users, and the
// tasks on one user (which take the user, never the password).
void TestServerOptions::passwordSettings_data()
{
    using Command = ServerOptions::UserCommand;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("authDelayMs");
    QTest::addColumn<int>("userRecheckMs");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("error"); // empty: parsed

    QTest::newRow("defaults") << QStringList() << 100 << 5000 << int(Command::None) << QString()
                              << QString();
    QTest::newRow("pauses and checks of tests")
        << QStringList{"--auth-delay", "0.02", "--user-recheck", "0.1"} << 20 << 100
        << int(Command::None) << QString() << QString();
    QTest::newRow("no pauses") << QStringList{"--auth-delay=0"} << 0 << 5000 << int(Command::None)
                               << QString() << QString();
    QTest::newRow("deactivate") << QStringList{"--deactivate-user", "1||ABC"} << 100 << 5000
                                << int(Command::Deactivate) << "1||ABC" << QString();
    QTest::newRow("activate") << QStringList{"--activate-user=1||M]L"} << 100 << 5000
                              << int(Command::Activate) << "1||M]L" << QString();
    QTest::newRow("set a password") << QStringList{"--set-password", "2||XYZ"} << 100 << 5000
                                    << int(Command::SetPassword) << "2||XYZ" << QString();
    QTest::newRow("the password given too")
        << QStringList{"--set-password", "1||ABC", "geheim"} << 0 << 0 << 0 << QString()
        << "Unerwartetes Argument: geheim";
    QTest::newRow("with an import") << QStringList{"--set-password", "1||ABC", "--import", "f"} << 0
                                    << 0 << 0 << QString() << "nur eine Aufgabe";
    QTest::newRow("negative pause")
        << QStringList{"--auth-delay", "-1"} << 0 << 0 << 0 << QString() << "--auth-delay";
    QTest::newRow("no recheck") << QStringList{"--user-recheck", "0"} << 0 << 0 << 0 << QString()
                                << "--user-recheck";
}

void TestServerOptions::passwordSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    ServerOptions options;
    QString message;
    const bool parsed = options.parse(
        QStringList{QStringLiteral("dorvanel-server"), QStringLiteral("--data=/d")} + arguments,
        &message);
    QVERIFY2(parsed == error.isEmpty(), qPrintable(message));
    if (!parsed) {
        QVERIFY2(message.contains(error), qPrintable(message));
        return;
    }
    QTEST(options.config.authDelayMs, "authDelayMs");
    QTEST(options.config.userRecheckMs, "userRecheckMs");
    QTEST(int(options.userCommand), "command");
    QTEST(options.user, "user");
}

QTEST_GUILESS_MAIN(TestServerOptions)
#include "tst_serveroptions.moc"
