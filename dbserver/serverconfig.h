#pragma once

#include <messages.h>

#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

// How the server runs; filled from the command line (serveroptions.h).
struct ServerConfig {
    QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
    quint16 port = Wire::kDefaultPort; // 0: any free port, logged at start
    QString dataDir;
    QString databaseUrl;     // PostgreSQL (storage.h); empty: SQLite files in dataDir
    QString passwordKeyFile; // empty: "password.key" in dataDir
    qint64 maxMessageSize = Wire::kDefaultMaxMessageSize;
    int idleTimeoutMs = 1800 * 1000; // 0: never
    int helloTimeoutMs = 10 * 1000;  // a client that says nothing is dropped
    int maxClients = 100;
    // The pause after a wrong password, doubling with each further one (passwordthrottle.h).
    int authDelayMs = 100;
    // How often a signed-on connection checks that its user is still active.
    int userRecheckMs = 5 * 1000;
    int maxBatchRows = Wire::kDefaultBatchRows; // rows of one result batch at most
    // Bytes that result sets and lists may take, all connections together and one.
    qint64 maxResultMemory = 1024LL * 1024 * 1024;
    qint64 maxClientResultMemory = 128LL * 1024 * 1024;
    // With a certificate and key: every connection speaks TLS. Null: plain TCP,
    // which only loopback gets unless allowPlain.
    QSslConfiguration tls = QSslConfiguration();
    bool allowPlain = false;

    bool tlsEnabled() const { return !tls.localCertificate().isNull(); }
};
