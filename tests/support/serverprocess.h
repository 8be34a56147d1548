#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>

// A dorvanel-server on 127.0.0.1 over a data folder that outlives it, so that
// it can be killed and started again on the same data. Each start takes a free
// port. It logs into a file (by default beside the data folder), never into a
// pipe that a busy test might not read. It does not pause after wrong
// passwords unless the extra arguments give --auth-delay.
//
// In the Windows build (tests under Wine) dorvanel-test-host starts the Linux
// server instead (serverprocess_host.cpp, testhost.h), in a data folder of its
// own: the data folder and the process's limits given here go unused there.
class ServerProcess
{
public:
    ServerProcess(QString dataDir, QStringList extraArguments = {}, QString logPath = {});
    ~ServerProcess();

    // Starts it (creating the demo namespace QUARNO when missing) and waits until it accepts.
    bool start();
    // SIGKILL, and waits for its end.
    void kill();
    // SIGTERM; true when it ended cleanly.
    bool stop();
    bool isRunning() const;
    // From the next start on, a server started by root runs as nobody, so that
    // file permissions hold for it as they would for an operator's service user.
    void setUnprivileged(bool unprivileged) { m_unprivileged = unprivileged; }
    // From the next start on, the server may open at most this many descriptors
    // (soft and hard limit); 0 leaves the limit as it is.
    void setDescriptorLimit(int limit) { m_descriptorLimit = limit; }
    // From the next start on, the server starts with this umask; -1 leaves the test's.
    void setUmask(int mask) { m_umask = mask; }
    // Whether the tests run as root (who may write anything).
    static bool isRoot();

    quint16 port() const { return m_port; }
    qint64 processId() const;
    QString connectionString() const;
    QString dataDir() const { return m_dataDir; }
    QString databasePath() const;
    // What it logged since its last start (in the file logPath()).
    QString log() const;
    // Path of the server program.
    static QString program();
    QString logPath() const;
    // Resident memory in KiB (VmRSS), 0 when unknown.
    qint64 residentKb() const;
    // Resident memory of any process, in KiB (0 when it cannot be read).
    static qint64 residentKb(qint64 pid);

private:
    QString m_dataDir;
    QStringList m_arguments;
    QString m_logPath;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_unprivileged = false;
    int m_descriptorLimit = 0;
    int m_umask = -1;
    // The server's name at dorvanel-test-host, and its log once it is stopped.
    QString m_hostId;
    QString m_hostLog;
};
