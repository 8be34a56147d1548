#pragma once

#include "passwordthrottle.h"
#include "resultmemory.h"
#include "serverconfig.h"
#include "signonplaces.h"
#include "stopping.h"
#include "storage.h"

#include <QHash>
#include <QList>
#include <QTcpServer>

class ClientConnection;
class QThread;

// Accepts clients and gives each its own thread (ClientConnection).
class NetworkServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit NetworkServer(const ServerConfig& config, QObject* parent = nullptr);
    ~NetworkServer() override;

    // Listens as configured; false with the reason in errorString().
    bool start();
    // How long stop() waits for the connections' threads, all together.
    static constexpr int kStopWaitMs = 1500;

    // Stops accepting, ends every connection after its current request and
    // waits for their threads; false when some are still at work after
    // kStopWaitMs (the process has to end without them).
    bool stop();
    int clientCount() const { return int(m_threads.size()); }

Q_SIGNALS:
    void shutdownRequested();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Out of descriptors: takes each waiting client with the reserve descriptor's
    // room and refuses it (15). False when clients may still be waiting.
    bool refuseWaiting();

    ServerConfig m_config;
    Stopping m_stopping;
    ResultMemory m_resultMemory;
    SignOnPlaces m_signOnPlaces;
    PasswordThrottle m_throttle;
    int m_reserve = -1;
    Storage m_storage;
    QList<QThread*> m_threads;
};
