/*
 * Keeps a per-key count under one mutex: take() raises it up to the limit, give() lowers it and
 * erases the entry at zero, so the hash holds only keys with places in use.
 */
#include "signonplaces.h"

QByteArray SignOnPlaces::key(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QByteArray::number(ipv4);
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    // The first 8 bytes are the /64 prefix, shared by every address in it.
    return QByteArray(reinterpret_cast<const char*>(ipv6.c), 8).toHex() + "/64";
}

bool SignOnPlaces::take(const QHostAddress& address)
{
    const QMutexLocker lock(&m_mutex);
    int& taken = m_taken[key(address)];
    if (taken >= m_perAddress)
        return false;
    ++taken;
    return true;
}

void SignOnPlaces::give(const QHostAddress& address)
{
    const QMutexLocker lock(&m_mutex);
    const auto it = m_taken.find(key(address));
    if (it == m_taken.end())
        return;
    if (--*it <= 0)
        m_taken.erase(it);
}
