#include "testserver.h"

#include "testbackend.h"

#include <storage.h>

#include <QDeadlineTimer>
#include <QRegularExpression>

TestServer::TestServer(QStringList extraArguments)
    : m_arguments(std::move(extraArguments)), m_dataDir(m_dir.path()),
      m_databaseUrl(TestBackend::freshDatabaseUrl())
{
}

TestServer::~TestServer()
{
    stop();
    if (m_ownsStorage)
        TestBackend::removeAll(m_dataDir, m_databaseUrl);
}

void TestServer::shareStorageWith(const TestServer& other)
{
    m_dataDir = other.m_dataDir;
    m_databaseUrl = other.m_databaseUrl;
    m_ownsStorage = false;
}

std::unique_ptr<Database> TestServer::openNamespace(const QString& ns) const
{
    QString error;
    std::unique_ptr<Database> db = Storage(m_dataDir, m_databaseUrl).open(ns, &error);
    if (!db)
        qWarning("%s", qPrintable(error));
    return db;
}

QString TestServer::program()
{
    return QStringLiteral(DORVANEL_SERVER_BINARY);
}

bool TestServer::start()
{
    if (!m_dir.isValid())
        return false;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = {QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--data"), m_dataDir, QStringLiteral("--demo")};
    if (!m_databaseUrl.isEmpty())
        arguments += {QStringLiteral("--database-url"), m_databaseUrl};
    arguments += m_arguments;
    m_process->start(program(), arguments);
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression ready(QStringLiteral("Bereit auf \\S+ Port (\\d+)"));
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        m_log += QString::fromUtf8(m_process->readAll());
        const QRegularExpressionMatch match = ready.match(m_log);
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
        if (m_process->state() != QProcess::Running)
            return false;
        m_process->waitForReadyRead(100);
    }
    return false;
}

bool TestServer::stop()
{
    if (!m_process)
        return true;
    bool clean = true;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            clean = false;
        }
    }
    m_log += QString::fromUtf8(m_process->readAll());
    clean = clean && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    m_process.reset();
    return clean;
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString TestServer::connectionString(const QString& ns) const
{
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:%2").arg(m_port).arg(ns);
}

QString TestServer::log()
{
    if (m_process) {
        // Without an event loop the pipe is only read while waiting on it.
        if (m_process->state() == QProcess::Running)
            m_process->waitForReadyRead(10);
        m_log += QString::fromUtf8(m_process->readAll());
    }
    return m_log;
}
