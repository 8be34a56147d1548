/*
 * Tests ServerOptions::parse with a configuration file named by --config and with command-line
 * arguments. Each test writes the file through writeConfig into one temporary directory, builds an
 * argument list around it and calls parse. Successful rows compare fields of options.config and
 * the top-level options with the data columns. Failing rows check that parse returns false and
 * that the error message contains, or starts with, an expected text. The rows show four rules: the
 * command line wins over the file on either side of --config, file values pass the same checks as
 * options, names that are not settings are refused in the file, and some limits follow
 * --max-clients and --max-message.
 */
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
    void localsMemory_data();
    void localsMemory();
    void signOnLimits_data();
    void signOnLimits();
    void badLimits_data();
    void badLimits();
    void passwordSettings_data();
    void passwordSettings();

private:
    QString writeConfig(const QByteArray& text);
    // Lives as long as the test object, and every row writes to the same file name in it. Each
    // row's file therefore replaces the previous row's.
    QTemporaryDir m_dir;
};

// Writes text to the fixed file name and returns its path. A failed open or a short write ends the
// whole run with qFatal, because every check after it would read a wrong file.
QString TestServerOptions::writeConfig(const QByteArray& text)
{
    const QString path = m_dir.filePath(QStringLiteral("dorvanel-server.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Rows that do not set a value expect its default: port 1973, 100 clients, demo off and namespace
// QUARNO.
void TestServerOptions::fileAndCommandLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<int>("maxClients");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("ns");

    // Besides the values, this file tests a comment line, a blank line, blanks around name and
    // value, "yes" as a switch value, and the lower-case namespace "firma", which is expected back
    // upper-cased as FIRMA.
    const QByteArray full = "# Kommentar\n"
                            "\n"
                            "  port = 2000  \n"
                            "data=/var/lib/dorvanel-server\n"
                            "max-clients = 500\n"
                            "demo = yes\n"
                            "namespace = firma\n";
    QTest::newRow("file only") << full << QStringList() << quint16(2000)
                               << "/var/lib/dorvanel-server" << 500 << true << "FIRMA";
    // --namespace takes its value as the next argument, while the other options use the = form.
    // Both forms override the file.
    QTest::newRow("command line overrides")
        << full
        << QStringList{QStringLiteral("--port=0"), QStringLiteral("--data=/tmp/d"),
                       QStringLiteral("--namespace"), QStringLiteral("QUARNO")}
        << quint16(0) << "/tmp/d" << 500 << true << "QUARNO";
    // With a single argument, fileAndCommandLine places it before --config. The file read
    // afterwards still does not override it, so 7 clients win over 500.
    QTest::newRow("command line before --config overrides too")
        << full << QStringList{QStringLiteral("--max-clients=7")} << quint16(2000)
        << "/var/lib/dorvanel-server" << 7 << true << "FIRMA";
    // "false" and "0" both switch demo off. --demo without a value switches it back on over the
    // file.
    QTest::newRow("switch off") << QByteArray("demo = false\ndata = /d\n") << QStringList()
                                << quint16(1973) << "/d" << 100 << false << "QUARNO";
    QTest::newRow("switch on the command line")
        << QByteArray("demo = 0\ndata = /d\n") << QStringList{QStringLiteral("--demo")}
        << quint16(1973) << "/d" << 100 << true << "QUARNO";
    // An empty file is valid and sets nothing; the data directory comes from the command line.
    QTest::newRow("empty file") << QByteArray() << QStringList{QStringLiteral("--data=/d")}
                                << quint16(1973) << "/d" << 100 << false << "QUARNO";
    // CR LF line ends must read like LF: the port is expected as the number 3000 and the directory
    // as "/e" with no trailing carriage return.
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
    // For "command line overrides" the list becomes: program, --port=0, --config, path,
    // --data=/tmp/d, --namespace, QUARNO.
    all += {QStringLiteral("--config"), path};
    all += arguments.mid(1);

    ServerOptions options;
    QString error;
    // On failure the parse error is printed with the test result.
    QVERIFY2(options.parse(all, &error), qPrintable(error));
    QTEST(options.config.port, "port");
    QTEST(options.config.dataDir, "dataDir");
    QTEST(options.config.maxClients, "maxClients");
    QTEST(options.demo, "demo");
    QTEST(options.ns, "ns");
}

// Expected errors are substrings of the message. This lets a row check the line prefix with the
// name, or only the option name.
void TestServerOptions::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    // Line numbers count from 1 and include every line, so the unknown name on the second line is
    // reported as "Zeile 2".
    QTest::newRow("unknown name") << QByteArray("data = /d\nlisten-all = 1\n")
                                  << "Zeile 2: unbekannte Einstellung \"listen-all\"";
    QTest::newRow("no equals sign") << QByteArray("port 2000\n") << "Zeile 1: \"name = wert\"";
    QTest::newRow("bad switch") << QByteArray("allow-plain = vielleicht\n")
                                << "Zeile 1: allow-plain ist true oder false";
    // config and help are taken only on the command line. In the file they are unknown names like
    // any other.
    QTest::newRow("config in the file")
        << QByteArray("config = /etc/x\n") << "unbekannte Einstellung \"config\"";
    QTest::newRow("help in the file")
        << QByteArray("help = true\n") << "unbekannte Einstellung \"help\"";
    // The file value is reported under the option's name, --port, so it goes through the option's
    // own check. 70000 is above 65535.
    QTest::newRow("bad value is checked like the option")
        << QByteArray("port = 70000\n") << "--port: 0 bis 65535 erwartet";
    QTest::newRow("non-loopback without TLS")
        << QByteArray("listen = 0.0.0.0\n") << "ist keine Loopback-Adresse";
    // Tasks on a user exist only on the command line; the file rejects them like any unknown
    // setting.
    QTest::newRow("a task on a user is no setting")
        << QByteArray("deactivate-user = 1||ABC\n") << "unbekannte Einstellung \"deactivate-user\"";
    // 61 is above the range of --auth-delay, and the message names the option.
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

// The = form of --config is used here. The message starts with "--config: ", so a missing file is
// reported under the option and not as a bad line.
void TestServerOptions::missingFileIsAnError()
{
    ServerOptions options;
    QString message;
    QVERIFY(!options.parse({QStringLiteral("dorvanel-server"),
                            QStringLiteral("--config=") + m_dir.filePath(QStringLiteral("nix"))},
                           &message));
    QVERIFY2(message.startsWith(QStringLiteral("--config: ")), qPrintable(message));
}

// The default is 16777216 bytes. The command-line value 1048576 wins over the file's 2097152.
void TestServerOptions::localsMemory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("default") << QByteArray() << QStringList() << qint64(16777216);
    QTest::newRow("file") << QByteArray("max-locals-memory = 2097152\n") << QStringList()
                          << qint64(2097152);
    QTest::newRow("command line") << QByteArray("max-locals-memory = 2097152\n")
                                  << QStringList{QStringLiteral("--max-locals-memory=1048576")}
                                  << qint64(1048576);
}

// The memory the locals of "Xecute" may take on a signed-on connection.
void TestServerOptions::localsMemory()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    ServerOptions options;
    QString error;
    // The arguments come after --config here, unlike in fileAndCommandLine.
    QVERIFY2(options.parse(QStringList{QStringLiteral("dorvanel-server"),
                                       QStringLiteral("--config"), writeConfig(file)} +
                               arguments,
                           &error),
             qPrintable(error));
    QTEST(options.config.maxLocalsMemory, "bytes");
}

// Defaults are a 60000 ms timeout, 65536 bytes for a frame before sign-on and 32 places per
// address. The timeout is given in seconds, so 0.25 becomes 250 ms and 0 stays 0.
void TestServerOptions::signOnLimits_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<qint64>("maxMessage");
    QTest::addColumn<int>("places");

    QTest::newRow("defaults") << QByteArray() << QStringList() << 60000 << qint64(65536) << 32;
    QTest::newRow("command line") << QByteArray()
                                  << QStringList{QStringLiteral("--sign-on-timeout=0.25"),
                                                 QStringLiteral("--sign-on-max-message=131072"),
                                                 QStringLiteral("--sign-on-max-per-address=3")}
                                  << 250 << qint64(131072) << 3;
    // A timeout of 0 from the file is kept as 0 ms and not replaced by the default.
    QTest::newRow("file")
        << QByteArray("sign-on-timeout = 0\nsign-on-max-per-address = 20\nmax-clients = 1000\n")
        << QStringList() << 0 << qint64(65536) << 20;
    // Places per address are capped at half of --max-clients: 4 clients give min(32, 4 / 2) = 2.
    QTest::newRow("half of --max-clients at most")
        << QByteArray() << QStringList{QStringLiteral("--max-clients=4")} << 60000 << qint64(65536)
        << 2;
    // With one client, half would be 0, yet one place remains.
    QTest::newRow("one place with one client")
        << QByteArray() << QStringList{QStringLiteral("--max-clients=1")} << 60000 << qint64(65536)
        << 1;
    // --max-message=8192 brings the effective frame before sign-on from 65536 down to 8192.
    QTest::newRow("frame before the sign-on at most --max-message")
        << QByteArray() << QStringList{QStringLiteral("--max-message=8192")} << 60000
        << qint64(8192) << 32;
}

// The options that bound connections before the sign-on, from the file and the
// command line, and what they make of --max-clients and --max-message.
void TestServerOptions::signOnLimits()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    ServerOptions options;
    QString error;
    QVERIFY2(options.parse(QStringList{QStringLiteral("dorvanel-server"),
                                       QStringLiteral("--config"), writeConfig(file)} +
                               arguments,
                           &error),
             qPrintable(error));
    QTEST(options.config.signOnTimeoutMs, "timeoutMs");
    // The smaller of the two limits is compared, so this check holds whichever of the two fields
    // parse lowers.
    QTEST(qMin(options.config.signOnMaxMessage, options.config.maxMessageSize), "maxMessage");
    QTEST(options.config.signOnPlaces(), "places");
}

// Each message must begin with the option's name. 1000 bytes of locals are below the 65536-byte
// frame allowed before sign-on. 0.0001 s is 0.1 ms, below one millisecond. 100 bytes is too small
// for a frame, and 0 places would admit nobody.
void TestServerOptions::badLimits_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("error");
    QTest::newRow("locals below what the sign-on may hold") << "--max-locals-memory=1000"
                                                            << "--max-locals-memory";
    QTest::newRow("negative time") << "--sign-on-timeout=-1"
                                   << "--sign-on-timeout";
    QTest::newRow("time too short to count") << "--sign-on-timeout=0.0001"
                                             << "--sign-on-timeout";
    QTest::newRow("time not a number") << "--sign-on-timeout=bald"
                                       << "--sign-on-timeout";
    QTest::newRow("tiny frame") << "--sign-on-max-message=100"
                                << "--sign-on-max-message";
    QTest::newRow("no place") << "--sign-on-max-per-address=0"
                              << "--sign-on-max-per-address";
}

void TestServerOptions::badLimits()
{
    QFETCH(QString, argument);
    QFETCH(QString, error);
    ServerOptions options;
    QString message;
    QVERIFY(!options.parse({QStringLiteral("dorvanel-server"), argument}, &message));
    // startsWith, not contains: the option's name must lead the message.
    QVERIFY2(message.startsWith(error), qPrintable(message));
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

    // The defaults are a 100 ms pause after a wrong password, 5000 ms between checks of signed-on
    // users, and no user task.
    QTest::newRow("defaults") << QStringList() << 100 << 5000 << int(Command::None) << QString()
                              << QString();
    // Seconds again, given as separate arguments: 0.02 s becomes 20 ms and 0.1 s becomes 100 ms.
    QTest::newRow("pauses and checks of tests")
        << QStringList{"--auth-delay", "0.02", "--user-recheck", "0.1"} << 20 << 100
        << int(Command::None) << QString() << QString();
    QTest::newRow("no pauses") << QStringList{"--auth-delay=0"} << 0 << 5000 << int(Command::None)
                               << QString() << QString();
    // The user follows the task option either as the next argument or after "=".
    QTest::newRow("deactivate") << QStringList{"--deactivate-user", "1||ABC"} << 100 << 5000
                                << int(Command::Deactivate) << "1||ABC" << QString();
    QTest::newRow("activate") << QStringList{"--activate-user=1||M]L"} << 100 << 5000
                              << int(Command::Activate) << "1||M]L" << QString();
    QTest::newRow("set a password") << QStringList{"--set-password", "2||XYZ"} << 100 << 5000
                                    << int(Command::SetPassword) << "2||XYZ" << QString();
    // A password after the user is an unexpected positional argument, so the command line never
    // carries one. Failing rows fill the numeric columns with zeros, which passwordSettings does
    // not read once parsing fails.
    QTest::newRow("the password given too")
        << QStringList{"--set-password", "1||ABC", "geheim"} << 0 << 0 << 0 << QString()
        << "Unerwartetes Argument: geheim";
    // One run takes one task: a user task together with --import is refused.
    QTest::newRow("with an import") << QStringList{"--set-password", "1||ABC", "--import", "f"} << 0
                                    << 0 << 0 << QString() << "nur eine Aufgabe";
    QTest::newRow("negative pause")
        << QStringList{"--auth-delay", "-1"} << 0 << 0 << 0 << QString() << "--auth-delay";
    // Unlike --auth-delay, which accepts 0, --user-recheck refuses 0.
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
    // parse must succeed exactly when the row expects no error; otherwise the message is printed.
    QVERIFY2(parsed == error.isEmpty(), qPrintable(message));
    if (!parsed) {
        QVERIFY2(message.contains(error), qPrintable(message));
        return;
    }
    QTEST(options.config.authDelayMs, "authDelayMs");
    QTEST(options.config.userRecheckMs, "userRecheckMs");
    // The enum is compared as int because the data column holds it as int.
    QTEST(int(options.userCommand), "command");
    QTEST(options.user, "user");
}

QTEST_GUILESS_MAIN(TestServerOptions)
#include "tst_serveroptions.moc"
