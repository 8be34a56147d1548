#pragma once

#include <messages.h>

#include <QHostAddress>
#include <QString>

// How the server runs; filled from the command line (serveroptions.h).
struct ServerConfig {
    QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
    quint16 port = Wire::kDefaultPort; // 0: any free port, logged at start
    QString dataDir;
    qint64 maxMessageSize = Wire::kDefaultMaxMessageSize;
    int idleTimeoutMs = 1800 * 1000; // 0: never
    int helloTimeoutMs = 10 * 1000;  // a client that says nothing is dropped
    int maxClients = 100;
};
