#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <functional>

// Slows the guessing of passwords, for all connections of the server together.
// A password check waits for its turn:
//   - one check at a time per source address and per user id, and at most
//     maxChecks at once in all (each costs a slow hash and its memory);
//   - after a wrong password, the next check from that address or for that
//     user id waits a pause: the first delay, doubled with each further wrong
//     one, up to kMaxFactor times the first.
// A fitting password adds no pause (and clears its user id's count, not its
// address's). Wrong passwords are forgotten kForgetFactor times the first
// delay after the last one; the table keeps at most maxEntries addresses and
// user ids, dropping first those whose pause ended longest ago. Thread-safe.
class PasswordThrottle
{
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;
    enum class Outcome { Fits, Fails, None };

    static constexpr qint64 kDefaultDelayMs = 100;
    static constexpr int kMaxFactor = 100;
    static constexpr int kForgetFactor = 6000;
    static constexpr int kDefaultMaxEntries = 10000;

    // delayMs 0: no pauses (checks still take turns).
    explicit PasswordThrottle(qint64 delayMs = kDefaultDelayMs, Clock clock = steadyClock(),
                              int maxEntries = kDefaultMaxEntries,
                              int maxChecks = defaultMaxChecks());

    // Waits until a check from the address for the user id (empty: none) may
    // run, and counts it as running. False, at once, after stop().
    bool enter(const QString& address, const QString& user);
    // Ends a check that enter() let run, with its outcome (None: it found out
    // nothing, e.g. the database failed).
    void leave(const QString& address, const QString& user, Outcome outcome);
    // Wakes every waiting check; enter() gives false from now on.
    void stop();

    // How long a check from the address for the user id would wait now, in
    // milliseconds: 0 not at all, -1 until a running check ends.
    qint64 waitMs(const QString& address, const QString& user) const;
    // The pause after so many wrong passwords in a row.
    qint64 pauseAfter(int failures) const;
    // Addresses and user ids in the table.
    int entries() const;

    static Clock steadyClock();
    static int defaultMaxChecks();

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailure = 0;
        bool running = false;
    };

    static QString addressKey(const QString& address) { return QStringLiteral("a ") + address; }
    static QString userKey(const QString& user) { return QStringLiteral("u ") + user; }
    QStringList keys(const QString& address, const QString& user) const;
    // Failures that still count at now.
    int failures(const Entry& entry, qint64 now) const;
    // When the pause after the entry's last failure ends.
    qint64 pauseEnd(const Entry& entry, qint64 now) const;
    qint64 waitLocked(const QStringList& keys, qint64 now) const;
    // The entry of a key, made when missing; makes room first when the table is full.
    Entry& entry(const QString& key, qint64 now);
    void makeRoom(qint64 now);

    const qint64 m_delayMs;
    const Clock m_clock;
    const int m_maxEntries;
    const int m_maxChecks;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QHash<QString, Entry> m_entries;
    int m_running = 0;
    bool m_stopped = false;
};
