#include "database.h"
#include "maintenance.h"
#include "networkserver.h"
#include "serverlog.h"
#include "serveroptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

int fail(const QString& text)
{
    ServerLog::write(QStringLiteral("Fehler: %1").arg(text));
    return 1;
}

// One line of standard input, without its line end; shown as typed unless echo is off.
std::optional<QString> readLine(bool echo)
{
    termios saved = {};
    const bool terminal = !echo && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    QByteArray line;
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n')
        line.append(c);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (n < 0 || (n == 0 && line.isEmpty()))
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The new password: from the terminal, asked twice without echo, or else the
// first line of standard input. Never from the command line, where every user
// of the machine could read it.
std::optional<QString> readNewPassword(const QString& user, QString* error)
{
    if (!::isatty(STDIN_FILENO)) {
        const std::optional<QString> line = readLine(true);
        if (!line)
            *error = QStringLiteral("Kein Passwort auf der Standardeingabe");
        return line;
    }
    std::fputs(qPrintable(QStringLiteral("Neues Passwort für %1: ").arg(user)), stderr);
    const std::optional<QString> first = readLine(false);
    std::fputs("Noch einmal: ", stderr);
    const std::optional<QString> second = readLine(false);
    if (!first || !second || *first != *second) {
        *error = QStringLiteral("Die beiden Eingaben sind verschieden: nichts geändert");
        return std::nullopt;
    }
    return first;
}

// The change of one user that this start makes; the exit code.
int runUserCommand(const Storage& storage, const ServerOptions& options)
{
    using Command = ServerOptions::UserCommand;
    QString error;
    bool ok = false;
    QString done;
    switch (options.userCommand) {
    case Command::None:
        break;
    case Command::Deactivate:
    case Command::Activate: {
        const bool active = options.userCommand == Command::Activate;
        ok = Maintenance::setUserActive(storage, options.ns, options.user, active, &error);
        done = active ? QStringLiteral("aktiviert") : QStringLiteral("deaktiviert");
        break;
    }
    case Command::SetPassword: {
        const std::optional<QString> password = readNewPassword(options.user, &error);
        ok = password &&
             Maintenance::setUserPassword(storage, options.ns, options.user, *password, &error);
        done = QStringLiteral("hat ein neues Passwort");
        break;
    }
    }
    if (!ok)
        return fail(error);
    ServerLog::write(
        QStringLiteral("Benutzer %1 in Namespace %2 %3").arg(options.user, options.ns, done));
    return 0;
}

// The starts that copy, import or export a namespace and end: true when this
// start was one of them, with the exit code in result.
bool runTask(const Storage& storage, const ServerOptions& options, int* result)
{
    QString error;
    bool ok = true;
    if (options.migrate) {
        ok = Maintenance::copyNamespace(
            Storage(options.config.dataDir, QString(), options.config.passwordKeyFile), storage,
            options.ns, &error);
        if (ok)
            ServerLog::write(QStringLiteral("Namespace %1 von %2 nach %3 kopiert")
                                 .arg(options.ns, options.config.dataDir, storage.location()));
    } else if (!options.importFile.isEmpty()) {
        ok = Maintenance::importFile(storage, options.ns, options.importFile, &error);
        if (ok)
            ServerLog::write(QStringLiteral("%1 in Namespace %2 eingelesen")
                                 .arg(options.importFile, options.ns));
    } else if (!options.exportFile.isEmpty()) {
        ok = Maintenance::exportFile(storage, options.ns, options.exportFile, &error);
        if (ok)
            ServerLog::write(QStringLiteral("Namespace %1 nach %2 geschrieben")
                                 .arg(options.ns, options.exportFile));
    } else {
        return false;
    }
    *result = ok ? 0 : fail(error);
    return true;
}

// Demo data and generated documents before serving.
bool prepareNamespace(const Storage& storage, const ServerOptions& options, QString* error)
{
    const QDate today = QDate::currentDate();
    if (options.demo) {
        bool created = false;
        if (!Maintenance::ensureDemo(storage, options.ns, today, &created, error))
            return false;
        if (created)
            ServerLog::write(QStringLiteral("Namespace %1 mit Demodaten angelegt").arg(options.ns));
    }
    if (options.generate > 0) {
        if (!Maintenance::generateDocuments(storage, options.ns, options.generate, today, error))
            return false;
        ServerLog::write(QStringLiteral("%1 Belege in Namespace %2 erzeugt")
                             .arg(options.generate)
                             .arg(options.ns));
    }
    // A fresh install: the operator learns how to make the first namespace.
    if (storage.namespaces().isEmpty())
        ServerLog::write(QStringLiteral(
            "Noch kein Namespace vorhanden. Den ersten anlegen: dorvanel-server mit denselben "
            "Einstellungen (z. B. --config) und --namespace NAME --import DATEI (Dateiformat: "
            "dataformat.md in /usr/share/doc/dorvanel-server), oder --demo für Demodaten"));
    // The operator learns at once that saving will fail, not from the first dispatcher.
    for (const QString& ns : storage.isPostgres() ? QStringList() : storage.namespaces()) {
        if (Database::isReadOnly(storage.path(ns)))
            ServerLog::write(
                QStringLiteral("Namespace %1 ist schreibgeschützt: Lesen geht, Speichern nicht")
                    .arg(ns));
    }
    return true;
}

// SIGINT and SIGTERM reach the event loop through the signal pipe; SIGPIPE and
// SIGXFSZ become errors of the write that caused them.
bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) a write fails with an error for the client
    // instead of the signal ending the server.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

// Serves until a signal asks the server to stop.
int serve(QCoreApplication& app, const ServerConfig& config)
{
    if (!installSignalHandlers())
        return fail(QStringLiteral("socketpair fehlgeschlagen"));
    QSocketNotifier notifier(g_signalPipe[1], QSocketNotifier::Read);
    NetworkServer server(config);
    if (!server.start())
        return fail(QStringLiteral("Port %1 auf %2: %3")
                        .arg(config.port)
                        .arg(config.listen.toString(), server.errorString()));
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        ServerLog::write(QStringLiteral("Signal erhalten, Server wird beendet"));
        if (!server.stop()) {
            // A request still at work holds nothing acknowledged: what it has not
            // committed is rolled back, as after a crash.
            ServerLog::write(QStringLiteral("Server beendet, ohne auf Anfragen zu warten, "
                                            "die noch laufen"));
            ::_exit(0);
        }
        app.quit();
    });
    const int result = QCoreApplication::exec();
    server.stop();
    ServerLog::write(QStringLiteral("Server beendet"));
    return result;
}
} // namespace

int main(int argc, char* argv[])
{
    // What the server makes (the data folder, the databases with their -wal and
    // -shm files, the key file, an export) is its own user's alone, whatever
    // umask it was started with: folders 0700, files 0600.
    ::umask(::umask(077) | 077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvanel-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVANEL_VERSION));
    ServerLog::install();

    ServerOptions options;
    QString error;
    if (!options.parse(QCoreApplication::arguments(), &error))
        return fail(error);
    const Storage storage(options.config.dataDir, options.config.databaseUrl,
                          options.config.passwordKeyFile);
    if (!storage.isUsable(&error) || !storage.passwords(&error))
        return fail(error);
    if (options.userCommand != ServerOptions::UserCommand::None)
        return runUserCommand(storage, options);
    int result = 0;
    if (runTask(storage, options, &result))
        return result;
    if (!prepareNamespace(storage, options, &error))
        return fail(error);
    return serve(app, options.config);
}
