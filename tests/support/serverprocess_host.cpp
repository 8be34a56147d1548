// ServerProcess for the Windows build's tests under Wine: the server is a Linux
// program, which dorvanel-test-host (testhost.h) starts, stops and reads for
// them. It keeps the server's data and log in a folder of its own; the data
// folder given here stays unused.
#include "serverprocess.h"

#include "testhost.h"

#include <QRegularExpression>

namespace
{
// Field n of a helper answer, split by tabs after trimming: for "ok\t3\t41234\n", field 0 is "ok",
// 1 is "3" and 2 is "41234"; a missing field reads as empty.
QString field(const QByteArray& answer, int n)
{
    return QString::fromUtf8(answer).trimmed().section(QLatin1Char('\t'), n, n);
}
} // namespace

ServerProcess::ServerProcess(QString dataDir, QStringList extraArguments, QString logPath)
    : m_dataDir(std::move(dataDir)), m_arguments(std::move(extraArguments)),
      m_logPath(std::move(logPath))
{
}

ServerProcess::~ServerProcess()
{
    stop();
}

QString ServerProcess::program()
{
    return QStringLiteral("dorvanel-server");
}

bool ServerProcess::start()
{
    // A server from an earlier start is released first, and the port reads 0 until the new one
    // answers.
    stop();
    m_port = 0;
    if (TestHost::address().isEmpty()) {
        qWarning("DORVANEL_TEST_HOST names no dorvanel-test-host: no server can be started");
        return false;
    }
    bool ok = false;
    const QByteArray answer =
        TestHost::ask(QStringList{QStringLiteral("start")} + m_arguments, &ok);
    if (!ok || field(answer, 0) != QLatin1String("ok")) {
        // With no id held, log() returns this answer ("error" and the server's log) after a failed
        // start.
        m_hostLog = QString::fromUtf8(answer);
        return false;
    }
    m_hostId = field(answer, 1);
    m_port = quint16(field(answer, 2).toUInt());
    // An "ok" whose port field does not parse gives port 0 and counts as failure.
    return m_port != 0;
}

void ServerProcess::kill()
{
    if (!m_hostId.isEmpty())
        TestHost::ask({QStringLiteral("kill"), m_hostId});
}

bool ServerProcess::stop()
{
    if (m_hostId.isEmpty())
        return true;
    // The log is copied before stopping because the helper forgets the server and its log when it
    // stops it; log() then returns this copy.
    m_hostLog = log();
    // Only the answer "1" counts as a clean end; no answer reads as unclean.
    const bool clean = TestHost::ask({QStringLiteral("stop"), m_hostId}).trimmed() == "1";
    m_hostId.clear();
    return clean;
}

bool ServerProcess::isRoot()
{
    return false;
}

bool ServerProcess::isRunning() const
{
    return !m_hostId.isEmpty() &&
           TestHost::ask({QStringLiteral("running"), m_hostId}).trimmed() == "1";
}

qint64 ServerProcess::processId() const
{
    // The process runs under the helper, so its id is unknown here.
    return 0;
}

QString ServerProcess::connectionString() const
{
    // Always the demo namespace QUARNO, on the port of the last start (0 before any).
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:QUARNO").arg(m_port);
}

QString ServerProcess::databasePath() const
{
    return {};
}

QString ServerProcess::logPath() const
{
    return m_logPath;
}

QString ServerProcess::log() const
{
    if (m_hostId.isEmpty())
        return m_hostLog;
    return QString::fromUtf8(TestHost::ask({QStringLiteral("log"), m_hostId}));
}

qint64 ServerProcess::residentKb() const
{
    return 0;
}

qint64 ServerProcess::residentKb(qint64)
{
    return 0;
}
