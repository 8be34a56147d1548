#pragma once

#include "serverprocess.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class Database;

// A real dorvanel-server for a test: a free port on 127.0.0.1, a temporary
// data folder (or schemas of their own on PostgreSQL, see testbackend.h) and
// the demo namespace QUARNO. Stopped (SIGTERM) on destruction.
//
//     TestServer server;
//     QVERIFY2(server.start(), qPrintable(server.log()));
//     connection->Connect(server.connectionString());
class TestServer
{
public:
    // extraArguments go to the server as well, e.g. {"--idle-timeout", "1"}.
    explicit TestServer(QStringList extraArguments = {});
    ~TestServer();

    // Serve the namespaces of another test server (call before start()).
    void shareStorageWith(const TestServer& other);
    // The server may open at most this many descriptors (call before start()).
    void setDescriptorLimit(int limit) { m_descriptorLimit = limit; }
    // Opens a namespace as the server stores it, to look at its data directly
    // (testserverstorage.cpp: not in the Windows build, whose server runs elsewhere).
    std::unique_ptr<Database> openNamespace(const QString& ns = QStringLiteral("QUARNO")) const;

    // Starts the server and waits until it accepts connections.
    bool start();
    // Stops it with SIGTERM and waits for its end; true when it ended cleanly.
    bool stop();
    bool isRunning() const;

    quint16 port() const { return m_process ? m_process->port() : 0; }
    // The server's process id (e.g. to freeze it with SIGSTOP); 0 when not running.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QString dataDir() const { return m_dataDir; }
    // The PostgreSQL URL it serves from; empty on SQLite.
    QString databaseUrl() const { return m_databaseUrl; }
    // "cn_iptcp:127.0.0.1[port]:" + ns
    QString connectionString(const QString& ns = QStringLiteral("QUARNO")) const;
    // What the server logged since its last start.
    QString log() const;

private:
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QString m_dataDir;
    QString m_databaseUrl;
    bool m_ownsStorage = true;
    int m_descriptorLimit = 0;
    std::unique_ptr<ServerProcess> m_process;
};
