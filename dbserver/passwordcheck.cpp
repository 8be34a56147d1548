/*
 * Each password check takes its turn at the throttle in the constructor and leaves it once. It
 * leaves with Fits or Fails when fits() or fails() is called, or with None from the destructor if
 * neither was called. m_entered turns every later end() into a no-op. fromPeer() and throttleKey()
 * shape the address that the log shows and the throttle counts.
 */
#include "passwordcheck.h"

#include "servererror.h"
#include "serverlog.h"

#include <messages.h>

CheckOrigin CheckOrigin::fromPeer(PasswordThrottle* throttle, const QHostAddress& address,
                                  quint16 port)
{
    CheckOrigin origin;
    origin.throttle = throttle;
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    origin.address = ipv4 ? QHostAddress(v4).toString() : address.toString();
    origin.port = port;
    return origin;
}

QString CheckOrigin::throttleKey() const
{
    const QHostAddress host(address);
    if (host.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR network = host.toIPv6Address();
    // Clearing the last 8 bytes keeps the /64 network. "2001:db8:1:2:a:b:c:d" becomes
    // "2001:db8:1:2::/64".
    for (int i = 8; i < 16; ++i)
        network[i] = 0;
    return QHostAddress(network).toString() + QStringLiteral("/64");
}

// m_origin is held by reference, so the CheckOrigin must outlive the check.
PasswordCheck::PasswordCheck(const CheckOrigin& origin, QString who, QString user)
    : m_origin(origin), m_who(std::move(who)), m_user(std::move(user))
{
    if (!m_origin.throttle)
        return;
    // When enter() fails, the constructor throws before m_entered is set. No object exists then,
    // so leave() is never called for a turn that was not taken.
    if (!m_origin.throttle->enter(m_origin.throttleKey(), m_user))
        throw ServerError(Wire::Error::Busy,
                          QStringLiteral("Server wird beendet: das Passwort wurde nicht geprüft"));
    m_entered = true;
}

PasswordCheck::~PasswordCheck()
{
    end(PasswordThrottle::Outcome::None);
}

void PasswordCheck::fits(const QString& note)
{
    log(QStringLiteral("Passwort richtig"), note);
    end(PasswordThrottle::Outcome::Fits);
}

void PasswordCheck::fails(const QString& note)
{
    log(QStringLiteral("Passwort falsch"), note);
    end(PasswordThrottle::Outcome::Fails);
}

// Written before the throttle lets the next check go, so that the log's times
// show the pauses; always in this form, for fail2ban and the like (docs/server.md).
void PasswordCheck::log(const QString& outcome, const QString& note) const
{
    // With no address there is nothing to log; these are the sessions without a connection.
    if (m_origin.address.isEmpty())
        return;
    ServerLog::write(QStringLiteral("%1: Adresse %2, Port %3, Namespace %4, %5: %6")
                         .arg(outcome, m_origin.address)
                         .arg(m_origin.port)
                         .arg(m_origin.ns, m_who, note));
}

void PasswordCheck::end(PasswordThrottle::Outcome outcome)
{
    if (!m_entered)
        return;
    m_entered = false;
    m_origin.throttle->leave(m_origin.throttleKey(), m_user, outcome);
}
