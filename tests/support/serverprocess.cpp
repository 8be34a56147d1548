/*
 * Runs the server binary as a child process for tests, with demo data, an OS-chosen port and
 * unslowed wrong passwords, merging its output into a log file. start() first stops any earlier
 * child, then polls that log for the readiness line to learn the port, which connectionString()
 * then uses. The QProcess and the port are the only state the calls share; stop(), also run by the
 * destructor, reports whether the child ended with exit code 0.
 */
#include "serverprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// An empty log path becomes a sibling of the data folder, e.g. data "/tmp/d" logs to "/tmp/d.log".
ServerProcess::ServerProcess(QString dataDir, QStringList extraArguments, QString logPath)
    : m_dataDir(std::move(dataDir)), m_arguments(std::move(extraArguments)),
      m_logPath(logPath.isEmpty() ? QDir(m_dataDir).absolutePath() + QStringLiteral(".log")
                                  : std::move(logPath))
{
}

ServerProcess::~ServerProcess()
{
    stop();
}

QString ServerProcess::program()
{
    return QStringLiteral(DORVANEL_SERVER_BINARY);
}

bool ServerProcess::start()
{
    stop();
    // The data folder is the server's to make; the log goes beside it.
    QDir().mkpath(QFileInfo(logPath()).absolutePath());
    m_port = 0;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A file, not a pipe: a busy server must never block on a full pipe nobody reads.
    QFile::remove(logPath());
    m_process->setStandardOutputFile(logPath(), QIODevice::Append);
    // Privileges are dropped only when asked for and the effective user is root.
    const bool unprivileged = m_unprivileged && isRoot();
    const rlim_t descriptors = rlim_t(m_descriptorLimit);
    const int mask = m_umask;
    // This runs in the child before the server is executed, so it sees only the copied values;
    // exiting with 126 ends the child before the readiness line can appear.
    m_process->setChildProcessModifier([unprivileged, descriptors, mask] {
        if (mask >= 0)
            ::umask(mode_t(mask));
        if (descriptors > 0) {
            const rlimit limit = {descriptors, descriptors};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        }
        constexpr uid_t nobody = 65534;
        // Groups are cleared and the group set before the user, because after setuid the process
        // may no longer change them.
        if (unprivileged &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
    });
    // Wrong passwords are not slowed unless the arguments say so (--auth-delay,
    // the last one counts): tests of other things sign on wrongly at will.
    m_process->start(program(),
                     QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                 QStringLiteral("--data"), m_dataDir, QStringLiteral("--demo"),
                                 QStringLiteral("--auth-delay"), QStringLiteral("0")} +
                         m_arguments);
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression ready(QStringLiteral("Bereit auf \\S+ Port (\\d+)"));
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QRegularExpressionMatch match = ready.match(log());
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
        // The 20 ms wait paces the polling and notices a server that exits before it is ready.
        if (m_process->waitForFinished(20))
            return false;
    }
    return false;
}

void ServerProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(pid_t(m_process->processId()), SIGKILL);
    // The QProcess is kept, so a later stop() sees the crash and reports false.
    m_process->waitForFinished(10000);
}

bool ServerProcess::stop()
{
    if (!m_process)
        return true;
    bool clean = true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // After 15 s without exiting, the child is killed and the stop counts as unclean.
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            clean = false;
        }
    }
    // A child that had already exited is judged by its own exit status and code too.
    clean = clean && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    m_process.reset();
    return clean;
}

bool ServerProcess::isRoot()
{
    return ::geteuid() == 0;
}

bool ServerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 ServerProcess::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

QString ServerProcess::connectionString() const
{
    // Before a successful start the port is 0.
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:QUARNO").arg(m_port);
}

QString ServerProcess::databasePath() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("QUARNO.sqlite"));
}

QString ServerProcess::logPath() const
{
    return m_logPath;
}

QString ServerProcess::log() const
{
    QFile file(logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

qint64 ServerProcess::residentKb() const
{
    return residentKb(processId());
}

qint64 ServerProcess::residentKb(qint64 pid)
{
    // Without a running process the pid is 0, no such status file opens, and 0 is returned.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
