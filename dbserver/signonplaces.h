#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>

// Connections that have not signed on yet, counted per source address (IPv6
// per /64 network, which one host usually has to itself), so that no address
// can take every place of the server with connections that never sign on.
// Thread-safe: the server takes a place when it accepts a connection, the
// connection's thread gives it back when it signs on or ends.
class SignOnPlaces
{
public:
    explicit SignOnPlaces(int perAddress) : m_perAddress(perAddress) {}

    // False (and nothing taken) when the address holds all its places.
    bool take(const QHostAddress& address);
    void give(const QHostAddress& address);

private:
    static QByteArray key(const QHostAddress& address);

    const int m_perAddress;
    QMutex m_mutex;
    QHash<QByteArray, int> m_taken;
};
