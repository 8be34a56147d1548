#pragma once

#include "passwordthrottle.h"
#include "serverconfig.h"
#include "session.h"
#include "signonplaces.h"
#include "stopping.h"
#include "storage.h"

#include <frame.h>

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

// One client connection, living in its own thread with its own database
// connection, so that one client's long list does not hold up another's save.
class ClientConnection : public QObject
{
    Q_OBJECT
public:
    // Bytes taken from the socket at a time.
    static constexpr qint64 kReadChunk = 64 * 1024;
    // The connection stops reading requests while its unsent answers exceed
    // this many times the maximum message size.
    static constexpr qint64 kUnsentMessages = 4;
    // Changes that arrive together are stored with one commit, at most this many.
    static constexpr qsizetype kGroupRequests = 1000;
    // How long answers written may take to leave once the connection closes;
    // less when the server stops.
    static constexpr int kCloseGraceMs = 5000;
    static constexpr int kStopGraceMs = 300;

    // The connection holds one of places' places for the peer's address until it
    // signs on or ends; stopping tells it that the server stops.
    ClientConnection(qintptr descriptor, const Storage& storage, const ServerConfig& config,
                     ResultMemory* resultMemory, const Stopping& stopping, SignOnPlaces* places,
                     const QHostAddress& peerAddress, PasswordThrottle* throttle = nullptr);
    ~ClientConnection() override;

public Q_SLOTS:
    // Runs in the connection's thread: takes over the socket.
    void start();
    // Ends the connection after the request being handled, if any.
    void shutdown();

Q_SIGNALS:
    void finished();

private:
    void readRequests();
    // After a request: once the connection has signed on, lifts the bounds of
    // before the sign-on and gives back its place.
    void checkSignOn();
    void givePlace();
    // The largest message the connection may send now.
    qint64 messageLimit() const;
    // After answers were written: sends them and restarts the idle timer.
    void answered();
    // Bytes received and not taken as requests yet.
    qint64 unreadBytes() const;
    // Answers written but not yet sent, encrypted or not.
    qint64 unsentBytes() const;
    // Caps the rows of one result batch at --max-batch.
    void limitBatch(QCborValue* message) const;
    void sendFatal(int number, const QString& text);
    // Once signed on: ends the connection when its user has been deactivated meanwhile.
    void recheckUser();
    void closeConnection(const QString& reason);
    void finish();

    qintptr m_descriptor;
    const Storage& m_storage;
    ServerConfig m_config;
    ResultMemory* m_resultMemory;
    const Stopping& m_stopping;
    SignOnPlaces* m_places;
    QHostAddress m_peerAddress;
    PasswordThrottle* m_throttle;
    bool m_holdsPlace = true;
    bool m_signedOn = false;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_signOnTimer = nullptr;
    QTimer* m_userCheck = nullptr;
    Frame::Reader m_reader;
    std::unique_ptr<Session> m_session;
    QString m_peer;
    // Why the TLS handshake failed, once it has.
    QString m_handshakeError;
    bool m_closing = false;
    bool m_finished = false;
    bool m_reading = false;
};
