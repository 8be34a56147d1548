/*
 * Runs a dorvanel-server for one test with a temporary folder and, on PostgreSQL, a fresh schema
 * prefix. Every start builds a new ServerProcess, so the descriptor limit and shared storage must
 * be set before start. The destructor stops the server and removes the storage only when this
 * object owns it.
 */
#include "testserver.h"

#include "testbackend.h"

TestServer::TestServer(QStringList extraArguments)
    : m_arguments(std::move(extraArguments)), m_dataDir(m_dir.filePath(QStringLiteral("data"))),
      m_databaseUrl(TestBackend::freshDatabaseUrl())
{
}

TestServer::~TestServer()
{
    stop();
    // A server that shares another's storage leaves its removal to the owner.
    if (m_ownsStorage)
        TestBackend::removeAll(m_dataDir, m_databaseUrl);
}

void TestServer::shareStorageWith(const TestServer& other)
{
    m_dataDir = other.m_dataDir;
    m_databaseUrl = other.m_databaseUrl;
    m_ownsStorage = false;
}

bool TestServer::start()
{
    // The temporary folder could not be made.
    if (!m_dir.isValid())
        return false;
    QStringList arguments = m_arguments;
    if (!m_databaseUrl.isEmpty())
        arguments = QStringList{QStringLiteral("--database-url"), m_databaseUrl} + arguments;
    m_process = std::make_unique<ServerProcess>(m_dataDir, arguments,
                                                m_dir.filePath(QStringLiteral("server.log")));
    m_process->setDescriptorLimit(m_descriptorLimit);
    return m_process->start();
}

bool TestServer::stop()
{
    return !m_process || m_process->stop();
}

bool TestServer::isRunning() const
{
    return m_process && m_process->isRunning();
}

QString TestServer::connectionString(const QString& ns) const
{
    // Port 0 before a start.
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:%2").arg(port()).arg(ns);
}

QString TestServer::log() const
{
    return m_process ? m_process->log() : QString();
}
