#pragma once

#include "interpreter.h"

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
    // Bytes the command language's locals of one signed-on connection may take.
    qint64 maxLocalsMemory = Interpreter::kSignedOn.localsBytes;
    // Until a connection has signed on: its largest frame (at most maxMessageSize),
    // the time it has from its start (0: no limit), and how many such connections
    // one address may hold (see signOnPlaces()).
    qint64 signOnMaxMessage = 64 * 1024;
    int signOnTimeoutMs = 60 * 1000;
    int signOnPerAddress = 32;
    // With a certificate and key: every connection speaks TLS. Null: plain TCP,
    // which only loopback gets unless allowPlain.
    QSslConfiguration tls = QSslConfiguration();
    bool allowPlain = false;

    bool tlsEnabled() const { return !tls.localCertificate().isNull(); }
    // Connections not signed on that one address may hold: signOnPerAddress,
    // but never more than half of maxClients, so that others always find room.
    int signOnPlaces() const { return qMax(1, qMin(signOnPerAddress, maxClients / 2)); }
};
