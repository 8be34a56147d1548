/*
 * Relays framed messages between a test client and the server over loopback, with its sockets
 * running on a thread of its own. Each accepted client gets an upstream socket and two
 * Frame::Readers, one per direction, so whole messages can be inspected before they are re-encoded
 * and passed on. On the request side it counts setlkwnr calls and can kill the server as one of
 * them arrives. On the answer side it counts answers to those calls and can end the connection
 * after passing one on.
 */
#include "cuttingproxy.h"

#include <frame.h>
#include <messages.h>

#include <QCborMap>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>

CuttingProxy::CuttingProxy()
{
    moveToThread(&m_thread);
    m_thread.start();
    // The call blocks, so m_port is already set when the constructor returns and port() can be
    // read at once.
    QMetaObject::invokeMethod(this, &CuttingProxy::listen, Qt::BlockingQueuedConnection);
}

CuttingProxy::~CuttingProxy()
{
    // The QTcpServer was created on the proxy thread, so it is deleted there before that thread is
    // stopped.
    QMetaObject::invokeMethod(
        this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void CuttingProxy::listen()
{
    m_server = new QTcpServer;
    // Port 0 lets the system pick a free port, which is then read back into m_port.
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &CuttingProxy::accept);
}

void CuttingProxy::accept()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        // The upstream socket is parented to the client, so deleting the client deletes it too.
        auto* server = new QTcpSocket(client);
        auto requests = std::make_shared<Frame::Reader>(Wire::kDefaultMaxMessageSize);
        auto answers = std::make_shared<Frame::Reader>(Wire::kDefaultMaxMessageSize);
        // Ids of the setlkwnr calls whose answers are still to come.
        auto saves = std::make_shared<QSet<qint64>>();
        server->connectToHost(QHostAddress::LocalHost, m_upstream);
        // Shared by both sockets' disconnect signals and by the upstream error signal, so either
        // side going away ends the other.
        const auto cut = [client, server] {
            server->abort();
            client->abort();
            client->deleteLater();
        };
        connect(client, &QTcpSocket::disconnected, this, cut);
        connect(server, &QTcpSocket::disconnected, this, cut);
        connect(server, &QTcpSocket::errorOccurred, this, cut);
        connect(server, &QTcpSocket::readyRead, this, [this, client, server, answers, saves, cut] {
            answers->append(server->readAll());
            QCborValue message;
            QString error;
            // Decoding stops at the first result other than Message, and a partial frame stays
            // buffered for the next readyRead.
            while (answers->next(&message, &error) == Frame::Reader::Result::Message) {
                client->write(Frame::encode(message));
                // Only answers whose id is a pending setlkwnr id count, because remove() returns
                // false for any other id. A m_cutAfter of 0 is never reached, since the count is
                // already 1 at its first check.
                if (saves->remove(message.toMap().value(Wire::Key::Id).toInteger()) &&
                    ++m_answered == m_cutAfter) {
                    if (m_pid.load() != 0)
                        ::kill(pid_t(m_pid.load()), SIGKILL);
                    // The client socket is flushed before the abort, so the answer that triggered
                    // the cut still reaches the client.
                    client->flush();
                    cut();
                    return;
                }
            }
        });
        connect(client, &QTcpSocket::readyRead, this, [this, client, server, requests, saves, cut] {
            requests->append(client->readAll());
            QCborValue message;
            QString error;
            while (requests->next(&message, &error) == Frame::Reader::Result::Message) {
                const QCborMap map = message.toMap();
                if (map.value(Wire::Key::Method).toString() == QLatin1String("setlkwnr")) {
                    // The triggering call is neither forwarded nor counted in m_passed, so
                    // passedCalls() counts only calls the server could have received.
                    if (++m_seen == m_killAt) {
                        ::kill(pid_t(m_pid.load()), SIGKILL);
                        cut();
                        return;
                    }
                    ++m_passed;
                    saves->insert(map.value(Wire::Key::Id).toInteger());
                }
                server->write(Frame::encode(message));
            }
        });
    }
}
