#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway PostgreSQL cluster for a benchmark's baseline: made with initdb
// in a temporary folder, served on a free port of 127.0.0.1 with the default
// durability, stopped and removed on destruction. Run as "nobody" when the
// benchmark runs as root, since PostgreSQL refuses to run as root.
class PgCluster
{
public:
    PgCluster();
    ~PgCluster();

    bool start();
    // libpq connection string for TCP over loopback.
    QString connectionInfo() const;
    QString error() const { return m_error; }

private:
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_bin;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};
