/*
 * Turns the command line, and optionally a configuration file, into ServerOptions. parse()
 * declares every option, reads the file named by --config as extra arguments placed before the
 * real ones, and lets QCommandLineParser process the merged list. takeServing() then fills
 * ServerConfig (address, port, data folder, time and size limits, TLS), calling takeSignOnLimits()
 * for the limits before sign-on. takeTask() takes the one-off jobs: migration, namespace, demo
 * data, generation, import, export and the user tasks. Each check stops at the first bad value and
 * leaves a German message in *error; fields filled before it may already be written.
 */
#include "serveroptions.h"

#include "storage.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <algorithm>

namespace
{
// Seconds, fractions allowed, as milliseconds.
bool toMilliseconds(const QString& text, double min, double max, int* value)
{
    bool ok = false;
    // The range is checked in seconds, then the product is truncated. 0.0015 s gives 1 ms and
    // 0.0004 s gives 0. The largest range used, 604800 s, gives 604800000 ms, which fits in an
    // int. On failure *value is left untouched.
    const double seconds = text.toDouble(&ok);
    if (!ok || seconds < min || seconds > max)
        return false;
    *value = int(seconds * 1000);
    return true;
}

bool toInt(const QString& text, int min, int max, int* value)
{
    bool ok = false;
    // Qt's toInt fails on anything that is not a whole number in int range, so "1.5" or an empty
    // text return false and leave *value untouched.
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *value = v;
    return true;
}

// The server's certificate (with its chain, if the file holds one) and key, both PEM.
bool loadTls(const QString& certFile, const QString& keyFile, QSslConfiguration* tls,
             QString* error)
{
    // fromPath with PEM returns every certificate in the file. The first one is the server's own
    // certificate and the rest go out as its chain.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *error = QStringLiteral("--tls-cert: \"%1\" enthält kein PEM-Zertifikat").arg(certFile);
        return false;
    }
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--tls-key: \"%1\": %2").arg(keyFile, file.errorString());
        return false;
    }
    // The key file is read whole so the same bytes can be tried first as RSA and then as EC.
    const QByteArray pem = file.readAll();
    // No passphrase is given, so an encrypted key stays null for both types and ends in the error
    // below.
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("--tls-key: \"%1\" enthält keinen unverschlüsselten "
                                "PEM-Schlüssel (RSA oder EC)")
                     .arg(keyFile);
        return false;
    }
    *tls = QSslConfiguration::defaultConfiguration();
    // Chain, key, protocol floor and peer verification replace those of the default configuration
    // copied just above. TLS 1.0 and 1.1 are refused.
    tls->setLocalCertificateChain(chain);
    tls->setPrivateKey(key);
    tls->setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are known by their sign-on, not by certificates.
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

// The lines "name = value" of a configuration file as command-line arguments.
// A name is an option's long name; a switch takes true or false (yes/no, on/off,
// 1/0). Empty lines and lines starting with # are skipped.
bool readConfigFile(const QString& path, const QList<QCommandLineOption>& options,
                    QStringList* arguments, QString* error)
{
    QFile file(path);
    // Text mode turns CRLF into LF and trimmed() removes the rest, so files with Windows line ends
    // read the same.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("--config: \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    // Every physical line is counted, skipped ones included, so a message names the line as it
    // stands in the file.
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Trimming comes first, so an indented "# ..." is a comment too. A '#' after a value stays
        // part of that value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("%1, Zeile %2").arg(path).arg(lineNumber);
        // Split at the first '=', so a value may itself hold '='. "listen = ::1" gives the name
        // "listen" and the value "::1".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            *error = QStringLiteral("%1: \"name = wert\" erwartet").arg(where);
            return false;
        }
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Only an option's first name is compared, and each declared option has just one. The list
        // passed in lacks --config, --help, --version and the user tasks, so those names are
        // rejected as unknown.
        const auto option = std::find_if(options.begin(), options.end(), [&](const auto& o) {
            return o.names().constFirst() == name;
        });
        if (option == options.end()) {
            *error = QStringLiteral("%1: unbekannte Einstellung \"%2\"").arg(where, name);
            return false;
        }
        // An option with a value name takes a value: "port = 0" becomes "--port=0", and an empty
        // value is passed on as an empty one. A name set twice gives two arguments, and the later
        // one wins.
        if (!option->valueName().isEmpty()) {
            arguments->append(QStringLiteral("--%1=%2").arg(name, value));
            continue;
        }
        static const QStringList yes = {QStringLiteral("true"), QStringLiteral("yes"),
                                        QStringLiteral("on"), QStringLiteral("1")};
        static const QStringList no = {QStringLiteral("false"), QStringLiteral("no"),
                                       QStringLiteral("off"), QStringLiteral("0")};
        // A true value adds the bare switch. A false one adds nothing, so "demo = no" leaves
        // --demo as the command line sets it.
        if (yes.contains(value, Qt::CaseInsensitive)) {
            arguments->append(QStringLiteral("--") + name);
        } else if (!no.contains(value, Qt::CaseInsensitive)) {
            *error = QStringLiteral("%1: %2 ist true oder false").arg(where, name);
            return false;
        }
    }
    return true;
}
} // namespace

namespace
{
// The options of the command line; the configuration file may set all of them
// but --config, --help and --version.
struct Declarations {
    QCommandLineOption listen{
        QStringLiteral("listen"),
        QStringLiteral("Adresse, auf der der Server hört (Standard 127.0.0.1)."),
        QStringLiteral("adresse"), QStringLiteral("127.0.0.1")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("TCP-Port (Standard 1973; 0 = ein freier Port)."),
                            QStringLiteral("port"), QString::number(Wire::kDefaultPort)};
    // Without a default: takeServing() falls back to a folder in the platform's data location when
    // this is unset.
    QCommandLineOption data{QStringLiteral("data"),
                            QStringLiteral("Datenordner mit einer Datenbank je Namespace."),
                            QStringLiteral("ordner")};
    QCommandLineOption nsOption{
        QStringLiteral("namespace"),
        QStringLiteral("Namespace für --demo, --generate, --import, --export und die Aufgaben an "
                       "einem Benutzer (Standard QUARNO)."),
        QStringLiteral("name"), QStringLiteral("QUARNO")};
    // A switch has no value name, so only its presence counts. The configuration file sets it with
    // true or false.
    QCommandLineOption demoOption{
        QStringLiteral("demo"),
        QStringLiteral("Legt den Namespace mit Demodaten an, wenn es ihn noch nicht gibt.")};
    QCommandLineOption generateOption{
        QStringLiteral("generate"),
        QStringLiteral("Fügt so viele Belege der Firma 1 hinzu (für Messungen)."),
        QStringLiteral("anzahl")};
    QCommandLineOption importOption{
        QStringLiteral("import"), QStringLiteral("Liest die Datei in den Namespace ein und endet."),
        QStringLiteral("datei")};
    QCommandLineOption exportOption{
        QStringLiteral("export"), QStringLiteral("Schreibt den Namespace in die Datei und endet."),
        QStringLiteral("datei")};
    QCommandLineOption idle{
        QStringLiteral("idle-timeout"),
        QStringLiteral("Sekunden ohne Anfrage, nach denen eine Verbindung getrennt wird (0 = nie, "
                       "Standard 1800)."),
        QStringLiteral("sekunden"), QStringLiteral("1800")};
    QCommandLineOption hello{
        QStringLiteral("hello-timeout"),
        QStringLiteral("Sekunden bis zum \"hello\" einer neuen Verbindung (Standard 10)."),
        QStringLiteral("sekunden"), QStringLiteral("10")};
    QCommandLineOption signOnTimeout{
        QStringLiteral("sign-on-timeout"),
        QStringLiteral("Sekunden ab dem Verbindungsaufbau, nach denen eine Verbindung ohne "
                       "Anmeldung getrennt wird (0 = nie, Standard 60)."),
        QStringLiteral("sekunden"), QStringLiteral("60")};
    // The default comes from a default-constructed ServerConfig, so an unset option yields the
    // struct's own value.
    QCommandLineOption signOnMaxMessage{
        QStringLiteral("sign-on-max-message"),
        QStringLiteral("Größte Nachricht in Bytes vor der Anmeldung (Standard 65536, höchstens "
                       "--max-message)."),
        QStringLiteral("bytes"), QString::number(ServerConfig().signOnMaxMessage)};
    QCommandLineOption signOnMaxPerAddress{
        QStringLiteral("sign-on-max-per-address"),
        QStringLiteral("Höchstzahl Verbindungen ohne Anmeldung je Adresse (Standard 32, höchstens "
                       "die Hälfte von --max-clients)."),
        QStringLiteral("anzahl"), QString::number(ServerConfig().signOnPerAddress)};
    QCommandLineOption maxLocalsMemory{
        QStringLiteral("max-locals-memory"),
        QStringLiteral("Bytes, die die lokalen Variablen von \"Xecute\" einer angemeldeten "
                       "Verbindung belegen dürfen (Standard 16777216)."),
        QStringLiteral("bytes"), QString::number(ServerConfig().maxLocalsMemory)};
    QCommandLineOption authDelay{
        QStringLiteral("auth-delay"),
        QStringLiteral("Pause in Sekunden nach einem falschen Passwort, bevor dieselbe Adresse "
                       "oder Benutzer-Id wieder prüfen darf; verdoppelt sich mit jedem weiteren "
                       "bis zum Hundertfachen (Standard 0.1; 0 = keine)."),
        QStringLiteral("sekunden"), QStringLiteral("0.1")};
    QCommandLineOption userRecheck{
        QStringLiteral("user-recheck"),
        QStringLiteral("Sekunden, nach denen eine angemeldete Verbindung prüft, ob ihr Benutzer "
                       "noch aktiv ist (Standard 5)."),
        QStringLiteral("sekunden"), QStringLiteral("5")};
    QCommandLineOption maxMessage{QStringLiteral("max-message"),
                                  QStringLiteral("Größte Nachricht in Bytes (Standard 16777216)."),
                                  QStringLiteral("bytes"),
                                  QString::number(Wire::kDefaultMaxMessageSize)};
    QCommandLineOption maxClients{
        QStringLiteral("max-clients"),
        QStringLiteral("Höchstzahl gleichzeitiger Verbindungen (Standard 100)."),
        QStringLiteral("anzahl"), QStringLiteral("100")};
    QCommandLineOption maxBatch{
        QStringLiteral("max-batch"),
        QStringLiteral("Höchstzahl Zeilen je Ergebnisblock (Standard 10000)."),
        QStringLiteral("zeilen"), QString::number(Wire::kDefaultBatchRows)};
    QCommandLineOption maxResultMemory{
        QStringLiteral("max-result-memory"),
        QStringLiteral("Bytes, die offene Ergebnismengen und Listen aller Verbindungen zusammen "
                       "belegen dürfen (Standard 1073741824)."),
        QStringLiteral("bytes"), QString::number(ServerConfig().maxResultMemory)};
    QCommandLineOption maxClientResultMemory{
        QStringLiteral("max-client-result-memory"),
        QStringLiteral("Bytes, die offene Ergebnismengen und Listen einer Verbindung belegen "
                       "dürfen (Standard 134217728)."),
        QStringLiteral("bytes"), QString::number(ServerConfig().maxClientResultMemory)};
    QCommandLineOption tlsCert{
        QStringLiteral("tls-cert"),
        QStringLiteral("Zertifikat des Servers (PEM); mit --tls-key spricht jede Verbindung TLS."),
        QStringLiteral("datei")};
    QCommandLineOption tlsKey{QStringLiteral("tls-key"),
                              QStringLiteral("Privater Schlüssel zu --tls-cert (PEM)."),
                              QStringLiteral("datei")};
    QCommandLineOption allowPlain{
        QStringLiteral("allow-plain"),
        QStringLiteral("Erlaubt unverschlüsseltes TCP auf einer Adresse, die nicht Loopback ist.")};
    QCommandLineOption databaseUrl{
        QStringLiteral("database-url"),
        QStringLiteral("PostgreSQL statt SQLite: postgresql://rechner/datenbank (siehe "
                       "postgresql.md in /usr/share/doc/dorvanel-server)."),
        QStringLiteral("url")};
    QCommandLineOption migrateOption{
        QStringLiteral("migrate"),
        QStringLiteral("Kopiert den Namespace aus dem Datenordner nach --database-url und endet.")};
    QCommandLineOption passwordKey{
        QStringLiteral("password-key"),
        QStringLiteral("Datei des geheimen Schlüssels für die Passwörter (Standard: password.key "
                       "im Datenordner, beim ersten Start angelegt); nur ihr Besitzer darf sie "
                       "lesen."),
        QStringLiteral("datei")};
    // The three user tasks are left out of settings(), so parse() registers them separately and
    // the configuration file cannot name them.
    QCommandLineOption deactivateUser{
        QStringLiteral("deactivate-user"),
        QStringLiteral("Deaktiviert den Benutzer (Firma||Personalcode, z. B. 1||ABC) des "
                       "Namespace und endet; seine angemeldeten Verbindungen enden."),
        QStringLiteral("benutzer")};
    QCommandLineOption activateUser{
        QStringLiteral("activate-user"),
        QStringLiteral("Aktiviert den Benutzer (Firma||Personalcode) des Namespace wieder und "
                       "endet."),
        QStringLiteral("benutzer")};
    QCommandLineOption setPassword{
        QStringLiteral("set-password"),
        QStringLiteral("Setzt das Passwort des Benutzers (Firma||Personalcode) des Namespace und "
                       "endet; das Passwort kommt vom Terminal (ohne Echo) oder als erste Zeile "
                       "der Standardeingabe, nie von der Kommandozeile."),
        QStringLiteral("benutzer")};
    QCommandLineOption configFile{
        QStringLiteral("config"),
        QStringLiteral("Liest die Einstellungen aus der Datei (Zeilen \"name = wert\", Namen wie "
                       "die Optionen ohne --); Optionen der Kommandozeile gehen vor."),
        QStringLiteral("datei")};

    // These are the options the configuration file may name, and the list parse() registers first.
    QList<QCommandLineOption> settings() const
    {
        return {listen,
                port,
                data,
                nsOption,
                demoOption,
                generateOption,
                importOption,
                exportOption,
                idle,
                hello,
                authDelay,
                userRecheck,
                maxMessage,
                maxClients,
                maxBatch,
                tlsCert,
                tlsKey,
                allowPlain,
                databaseUrl,
                migrateOption,
                passwordKey,
                maxResultMemory,
                maxClientResultMemory,
                signOnTimeout,
                signOnMaxMessage,
                signOnMaxPerAddress,
                maxLocalsMemory};
    }
};

// What a connection may do before it has signed on.
bool takeSignOnLimits(const QCommandLineParser& parser, const Declarations& o,
                      ServerOptions& options, QString* error)
{
    ServerConfig& config = options.config;
    // A nonzero value that truncates to 0 ms, such as 0.0004, is refused so it cannot become 0,
    // which means no limit. 0 itself passes.
    if (!toMilliseconds(parser.value(o.signOnTimeout), 0, 86400, &config.signOnTimeoutMs) ||
        (config.signOnTimeoutMs == 0 && parser.value(o.signOnTimeout).toDouble() != 0)) {
        *error = QStringLiteral("--sign-on-timeout: 0 oder 0.001 bis 86400 Sekunden erwartet");
        return false;
    }
    bool ok = false;
    // From 4096 bytes to 1 GiB, the same bounds as --max-message.
    config.signOnMaxMessage = parser.value(o.signOnMaxMessage).toLongLong(&ok);
    if (!ok || config.signOnMaxMessage < 4096 || config.signOnMaxMessage > 1024LL * 1024 * 1024) {
        *error = QStringLiteral("--sign-on-max-message: 4096 bis 1073741824 erwartet");
        return false;
    }
    // Values above half of --max-clients are accepted here; ServerConfig::signOnPlaces() caps them
    // where they are used.
    if (!toInt(parser.value(o.signOnMaxPerAddress), 1, 10000, &config.signOnPerAddress)) {
        *error = QStringLiteral("--sign-on-max-per-address: 1 bis 10000 erwartet");
        return false;
    }
    return true;
}

// Where the server listens and stores, and its limits.
bool takeServing(const QCommandLineParser& parser, const Declarations& o, ServerOptions& options,
                 QString* error)
{
    // No positional arguments are declared, so anything the parser did not take as an option is
    // refused.
    if (!parser.positionalArguments().isEmpty()) {
        *error =
            QStringLiteral("Unerwartetes Argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    // setAddress takes IPv4 and IPv6 literals only, not host names.
    if (!options.config.listen.setAddress(parser.value(o.listen))) {
        *error =
            QStringLiteral("--listen: \"%1\" ist keine IP-Adresse").arg(parser.value(o.listen));
        return false;
    }
    int value = 0;
    if (!toInt(parser.value(o.port), 0, 65535, &value)) {
        *error = QStringLiteral("--port: 0 bis 65535 erwartet");
        return false;
    }
    options.config.port = quint16(value);
    // Without --data, the folder is a "dorvanel-server" folder in the platform's generic data
    // location, such as ~/.local/share on Linux.
    options.config.dataDir =
        parser.isSet(o.data)
            ? parser.value(o.data)
            : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .filePath(QStringLiteral("dorvanel-server"));
    // Idle time may be 0 to 7 days, where 0 means never. Hello time may be 50 ms to an hour, so it
    // is never 0. Clients may number 1 to 10000. All three share one message.
    if (!toMilliseconds(parser.value(o.idle), 0, 86400 * 7, &options.config.idleTimeoutMs) ||
        !toMilliseconds(parser.value(o.hello), 0.05, 3600, &options.config.helloTimeoutMs) ||
        !toInt(parser.value(o.maxClients), 1, 10000, &options.config.maxClients)) {
        *error = QStringLiteral(
            "--idle-timeout, --hello-timeout oder --max-clients außerhalb des Bereichs");
        return false;
    }
    // 0 turns the pause after a wrong password off.
    if (!toMilliseconds(parser.value(o.authDelay), 0, 60, &options.config.authDelayMs)) {
        *error = QStringLiteral("--auth-delay: 0 bis 60 Sekunden erwartet");
        return false;
    }
    if (!toMilliseconds(parser.value(o.userRecheck), 0.05, 3600, &options.config.userRecheckMs)) {
        *error = QStringLiteral("--user-recheck: 0.05 bis 3600 Sekunden erwartet");
        return false;
    }
    bool ok = false;
    options.config.maxMessageSize = parser.value(o.maxMessage).toLongLong(&ok);
    if (!ok || options.config.maxMessageSize < 4096 ||
        options.config.maxMessageSize > 1024LL * 1024 * 1024) {
        *error = QStringLiteral("--max-message: 4096 bis 1073741824 erwartet");
        return false;
    }
    if (!toInt(parser.value(o.maxBatch), 1, Wire::kMaxBatchRows, &options.config.maxBatchRows)) {
        *error = QStringLiteral("--max-batch: 1 bis %1 erwartet").arg(Wire::kMaxBatchRows);
        return false;
    }
    // The server-wide total is checked into serverOk before ok is reused for the per-connection
    // value. Both need at least 1 MiB, and the per-connection limit may not exceed the total: 64
    // MiB in all with 128 MiB per connection fails.
    options.config.maxResultMemory = parser.value(o.maxResultMemory).toLongLong(&ok);
    const bool serverOk = ok && options.config.maxResultMemory >= 1024 * 1024;
    options.config.maxClientResultMemory = parser.value(o.maxClientResultMemory).toLongLong(&ok);
    if (!serverOk || !ok || options.config.maxClientResultMemory < 1024 * 1024 ||
        options.config.maxClientResultMemory > options.config.maxResultMemory) {
        *error = QStringLiteral("--max-result-memory, --max-client-result-memory: mindestens "
                                "1048576, die zweite höchstens die erste");
        return false;
    }
    options.config.maxLocalsMemory = parser.value(o.maxLocalsMemory).toLongLong(&ok);
    // The lower bound is what locals may take before sign-on, so the signed-on limit is never
    // below it.
    if (!ok || options.config.maxLocalsMemory < Interpreter::kBeforeSignOn.localsBytes ||
        options.config.maxLocalsMemory > 1024LL * 1024 * 1024) {
        *error = QStringLiteral("--max-locals-memory: %1 bis 1073741824 erwartet")
                     .arg(Interpreter::kBeforeSignOn.localsBytes);
        return false;
    }
    // This runs after the general limits, so an error in those is reported first.
    if (!takeSignOnLimits(parser, o, options, error))
        return false;
    // The certificate and key go both or neither; one alone is an error, not a fallback to plain
    // TCP.
    if (parser.isSet(o.tlsCert) != parser.isSet(o.tlsKey)) {
        *error = QStringLiteral("--tls-cert und --tls-key nur zusammen");
        return false;
    }
    // On success the chain's first certificate is set, so tlsEnabled() turns true and the check
    // below passes.
    if (parser.isSet(o.tlsCert) &&
        !loadTls(parser.value(o.tlsCert), parser.value(o.tlsKey), &options.config.tls, error))
        return false;
    options.config.allowPlain = parser.isSet(o.allowPlain);
    // Passwords and data cross the network only encrypted, unless the operator says
    // otherwise.
    if (!options.config.listen.isLoopback() && !options.config.tlsEnabled() &&
        !options.config.allowPlain) {
        *error = QStringLiteral("--listen %1 ist keine Loopback-Adresse: TLS mit --tls-cert und "
                                "--tls-key, oder ausdrücklich --allow-plain")
                     .arg(options.config.listen.toString());
        return false;
    }
    return true;
}

// What the start does besides serving: demo data, import, export, migration.
bool takeTask(const QCommandLineParser& parser, const Declarations& o, ServerOptions& options,
              QString* error)
{
    // An empty --database-url means SQLite files in the data folder. An empty --password-key means
    // password.key there.
    options.config.databaseUrl = parser.value(o.databaseUrl);
    options.config.passwordKeyFile = parser.value(o.passwordKey);
    options.migrate = parser.isSet(o.migrateOption);
    if (options.migrate && options.config.databaseUrl.isEmpty()) {
        *error = QStringLiteral("--migrate braucht --database-url");
        return false;
    }
    options.ns = parser.value(o.nsOption);
    // The name is checked as given, then stored in its canonical form, which every later task
    // uses.
    if (!Storage::isValidNamespace(options.ns)) {
        *error = QStringLiteral(
                     "--namespace: \"%1\" ist kein gültiger Name (Buchstaben, Ziffern, _ - %)")
                     .arg(options.ns);
        return false;
    }
    options.ns = Storage::canonicalNamespace(options.ns);
    options.demo = parser.isSet(o.demoOption);
    // options.generate is written only when --generate is given.
    if (parser.isSet(o.generateOption) &&
        !toInt(parser.value(o.generateOption), 1, 100000000, &options.generate)) {
        *error = QStringLiteral("--generate: 1 bis 100000000 erwartet");
        return false;
    }
    options.importFile = parser.value(o.importOption);
    options.exportFile = parser.value(o.exportOption);
    if (!options.importFile.isEmpty() && !options.exportFile.isEmpty()) {
        *error = QStringLiteral("--import und --export nicht zugleich");
        return false;
    }
    // Each user task that is set is checked against what was taken before it: another task,
    // --migrate, --import or --export. For example, --activate-user with --set-password fails on
    // the second, because userCommand is no longer None.
    const std::pair<const QCommandLineOption*, ServerOptions::UserCommand> userCommands[] = {
        {&o.deactivateUser, ServerOptions::UserCommand::Deactivate},
        {&o.activateUser, ServerOptions::UserCommand::Activate},
        {&o.setPassword, ServerOptions::UserCommand::SetPassword}};
    for (const auto& [option, command] : userCommands) {
        if (!parser.isSet(*option))
            continue;
        if (options.userCommand != ServerOptions::UserCommand::None || options.migrate ||
            !options.importFile.isEmpty() || !options.exportFile.isEmpty()) {
            *error = QStringLiteral("--deactivate-user, --activate-user, --set-password: nur "
                                    "eine Aufgabe je Aufruf, ohne --import, --export, --migrate");
            return false;
        }
        options.userCommand = command;
        // The user text is stored as given; its "company||code" form is not checked here.
        options.user = parser.value(*option);
    }
    return true;
}
} // namespace

bool ServerOptions::parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("dorvanel-server: Datenbankserver für dorvanel"));
    parser.addHelpOption();
    parser.addVersionOption();
    const Declarations o;
    // The same list goes to the parser and to readConfigFile, so the file accepts exactly the
    // names the parser knows, minus those added apart.
    const QList<QCommandLineOption> settings = o.settings();
    parser.addOptions(settings);
    parser.addOption(o.configFile);
    // Tasks on one user: on the command line only, never in the configuration file.
    parser.addOptions({o.deactivateUser, o.activateUser, o.setPassword});

    // The file's settings go before the command line: the parser takes an
    // option's last value, so the command line overrides the file.
    QStringList all = arguments;
    // A first, quiet parse only looks for --config. parse() reports errors by its return value
    // instead of exiting. When it fails, the file is skipped and process() below reports the
    // error.
    if (parser.parse(arguments) && parser.isSet(o.configFile)) {
        QStringList fromFile;
        if (!readConfigFile(parser.value(o.configFile), settings, &fromFile, error))
            return false;
        // arguments[0] is the program name, so the file's arguments go right after it. "prog
        // --port 2" with "port = 1" in the file becomes "prog --port=1 --port 2", and 2 wins.
        all = arguments.mid(0, 1) + fromFile + arguments.mid(1);
    }
    // process() ends the program on an unknown option, a missing value, --help or --version.
    // Otherwise the parser now holds the merged values.
    parser.process(all);
    // takeTask runs only when takeServing succeeded; both stop at their first error.
    return takeServing(parser, o, *this, error) && takeTask(parser, o, *this, error);
}
