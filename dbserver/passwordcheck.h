#pragma once

#include "passwordthrottle.h"

#include <QHostAddress>
#include <QString>

// Where a connection's password checks come from: its peer, for the log and
// for slowing guesses, and the server's throttle. Empty (no peer, no
// throttle) for sessions that tests drive without a connection.
struct CheckOrigin {
    PasswordThrottle* throttle = nullptr;
    QString address; // as the log shows it (IPv4 for an IPv4-mapped IPv6 address)
    quint16 port = 0;
    QString ns;

    static CheckOrigin fromPeer(PasswordThrottle* throttle, const QHostAddress& address,
                                quint16 port);
    // What the throttle counts: the address, for IPv6 its /64 network (which
    // one subscriber usually has whole).
    QString throttleKey() const;
};

// One password check of a connection (PasswortPruefen, UserViaPasswort): waits
// for its turn at the throttle when made, and logs and counts its outcome.
// A check that ends without an outcome (the database failed) counts nothing.
class PasswordCheck
{
public:
    // who: how the log names what is checked, e.g. Benutzer "1||ABC";
    // user: the user id the throttle counts (empty: none). Throws ServerError
    // (15) when the server stops while the check waits.
    PasswordCheck(const CheckOrigin& origin, QString who, QString user);
    ~PasswordCheck();
    PasswordCheck(const PasswordCheck&) = delete;
    PasswordCheck& operator=(const PasswordCheck&) = delete;

    // The password fits; note says what came of it.
    void fits(const QString& note);
    // The password does not fit (or names no user).
    void fails(const QString& note);

private:
    void log(const QString& outcome, const QString& note) const;
    void end(PasswordThrottle::Outcome outcome);

    const CheckOrigin& m_origin;
    QString m_who;
    QString m_user;
    bool m_entered = false;
};
