/*
 * Builds a disposable PostgreSQL cluster from the server programs installed on the machine. start
 * finds the programs, picks a port, runs initdb into the temporary folder, then pg_ctl start. The
 * destructor runs pg_ctl stop only when start got that far. Every program goes through run, which
 * appends its output to commands.log and switches to "nobody" when running as root. m_error keeps
 * the message of the last failure.
 */
#include "pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

namespace
{
QString binDir()
{
    // The environment variable replaces the search, and its folder is not checked for pg_ctl.
    const QString configured = qEnvironmentVariable("DORVANEL_PG_BINDIR");
    if (!configured.isEmpty())
        return configured;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The names are walked from the end of a sort by name, so the last-sorted folder with a pg_ctl
    // wins. Names compare as text: "9.6" sorts after "16".
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

const passwd* unprivilegedUser()
{
    // Only root gets a user to switch to. For anyone else this is null, and programs run as the
    // current user.
    return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}
} // namespace

PgCluster::PgCluster() : m_bin(binDir()) {}

PgCluster::~PgCluster()
{
    if (m_running)
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgCluster::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server must not keep the pipe open after pg_ctl has returned.
    process.setStandardOutputFile(m_dir.filePath(QStringLiteral("commands.log")),
                                  QIODevice::Append);
    const QString path = m_bin + QLatin1Char('/') + program;
    if (const passwd* user = unprivilegedUser())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QString::fromLocal8Bit(user->pw_name),
                                  QStringLiteral("--"), path} +
                          arguments);
    else
        process.start(path, arguments);
    // Waits up to two minutes. A timeout, a crash or a nonzero exit code is a failure, and the
    // whole appended log, covering every command so far, becomes the error.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        QFile log(m_dir.filePath(QStringLiteral("commands.log")));
        log.open(QIODevice::ReadOnly);
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    return true;
}

bool PgCluster::start()
{
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server programs in /usr/lib/postgresql/*/bin");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (const passwd* user = unprivilegedUser()) {
        // nobody needs to own the folder so that initdb can create data inside it.
        if (chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the temporary folder to nobody");
            return false;
        }
    }
    m_port = freePort();
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // --no-sync speeds up initdb only; the server runs with its defaults
    // (fsync on, synchronous_commit on, full_page_writes on).
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("bench"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")}))
        return false;
    // -k puts the Unix socket in the temporary folder, and listen_addresses limits TCP to
    // loopback.
    const QString options =
        QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -k %2").arg(m_port).arg(m_dir.path());
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"),
              m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
              QStringLiteral("-w"), QStringLiteral("start")}))
        return false;
    // Set only once pg_ctl start has succeeded, so the destructor never stops a server that was
    // not started.
    m_running = true;
    return true;
}

QString PgCluster::connectionInfo() const
{
    // The user matches the -U given to initdb, and trust authentication needs no password.
    return QStringLiteral("host=127.0.0.1 port=%1 user=bench dbname=postgres").arg(m_port);
}
