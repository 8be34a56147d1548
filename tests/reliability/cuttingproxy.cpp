#include "cuttingproxy.h"

#include <frame.h>
#include <messages.h>

#include <QCborMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <memory>

CuttingProxy::CuttingProxy()
{
    moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(this, &CuttingProxy::listen, Qt::BlockingQueuedConnection);
}

CuttingProxy::~CuttingProxy()
{
    QMetaObject::invokeMethod(
        this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void CuttingProxy::listen()
{
    m_server = new QTcpServer;
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &CuttingProxy::accept);
}

void CuttingProxy::accept()
{
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        auto* server = new QTcpSocket(client);
        auto reader = std::make_shared<Frame::Reader>(Wire::kDefaultMaxMessageSize);
        server->connectToHost(QHostAddress::LocalHost, m_upstream);
        const auto cut = [client, server] {
            server->abort();
            client->abort();
            client->deleteLater();
        };
        connect(client, &QTcpSocket::disconnected, this, cut);
        connect(server, &QTcpSocket::disconnected, this, cut);
        connect(server, &QTcpSocket::errorOccurred, this, cut);
        connect(server, &QTcpSocket::readyRead, this,
                [client, server] { client->write(server->readAll()); });
        connect(client, &QTcpSocket::readyRead, this, [this, client, server, reader, cut] {
            reader->append(client->readAll());
            QCborValue message;
            QString error;
            while (reader->next(&message, &error) == Frame::Reader::Result::Message) {
                const QCborMap map = message.toMap();
                if (map.value(Wire::Key::Method).toString() == QLatin1String("setlkwnr")) {
                    if (++m_seen == m_killAt) {
                        ::kill(pid_t(m_pid.load()), SIGKILL);
                        cut();
                        return;
                    }
                    ++m_passed;
                }
                server->write(Frame::encode(message));
            }
        });
    }
}
