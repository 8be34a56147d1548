#include "passwordthrottle.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <chrono>

PasswordThrottle::PasswordThrottle(qint64 delayMs, Clock clock, int maxEntries, int maxChecks)
    : m_delayMs(delayMs), m_clock(std::move(clock)), m_maxEntries(maxEntries),
      m_maxChecks(maxChecks)
{
}

PasswordThrottle::Clock PasswordThrottle::steadyClock()
{
    return [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

int PasswordThrottle::defaultMaxChecks()
{
    return std::max(2, QThread::idealThreadCount());
}

qint64 PasswordThrottle::pauseAfter(int failures) const
{
    if (failures <= 0)
        return 0;
    // Doubling stops at the cap long before the shift could overflow.
    const qint64 doubled = m_delayMs << std::min(failures - 1, 20);
    return std::min(doubled, m_delayMs * kMaxFactor);
}

QStringList PasswordThrottle::keys(const QString& address, const QString& user) const
{
    QStringList list = {addressKey(address)};
    if (!user.isEmpty())
        list.append(userKey(user));
    return list;
}

int PasswordThrottle::failures(const Entry& entry, qint64 now) const
{
    return now - entry.lastFailure >= m_delayMs * kForgetFactor ? 0 : entry.failures;
}

qint64 PasswordThrottle::pauseEnd(const Entry& entry, qint64 now) const
{
    const int count = failures(entry, now);
    return count > 0 ? entry.lastFailure + pauseAfter(count) : 0;
}

qint64 PasswordThrottle::waitLocked(const QStringList& keys, qint64 now) const
{
    if (m_running >= m_maxChecks)
        return -1;
    qint64 wait = 0;
    for (const QString& key : keys) {
        const auto it = m_entries.constFind(key);
        if (it == m_entries.constEnd())
            continue;
        if (it->running)
            return -1;
        wait = std::max(wait, pauseEnd(*it, now) - now);
    }
    return wait;
}

qint64 PasswordThrottle::waitMs(const QString& address, const QString& user) const
{
    QMutexLocker locker(&m_mutex);
    return waitLocked(keys(address, user), m_clock());
}

bool PasswordThrottle::enter(const QString& address, const QString& user)
{
    const QStringList list = keys(address, user);
    QMutexLocker locker(&m_mutex);
    for (;;) {
        if (m_stopped)
            return false;
        const qint64 wait = waitLocked(list, m_clock());
        if (wait == 0)
            break;
        // Woken by a check that ends, by stop(), or when the pause is over.
        if (wait < 0)
            m_changed.wait(&m_mutex);
        else
            m_changed.wait(&m_mutex, QDeadlineTimer(wait));
    }
    const qint64 now = m_clock();
    for (const QString& key : list)
        entry(key, now).running = true;
    ++m_running;
    return true;
}

void PasswordThrottle::leave(const QString& address, const QString& user, Outcome outcome)
{
    const QStringList list = keys(address, user);
    QMutexLocker locker(&m_mutex);
    const qint64 now = m_clock();
    for (const QString& key : list) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            continue;
        it->running = false;
        it->failures = failures(*it, now);
        if (outcome == Outcome::Fails) {
            ++it->failures;
            it->lastFailure = now;
        } else if (outcome == Outcome::Fits && key == userKey(user)) {
            it->failures = 0;
        }
        if (it->failures == 0)
            m_entries.erase(it);
    }
    --m_running;
    m_changed.wakeAll();
}

void PasswordThrottle::stop()
{
    QMutexLocker locker(&m_mutex);
    m_stopped = true;
    m_changed.wakeAll();
}

int PasswordThrottle::entries() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_entries.size());
}

PasswordThrottle::Entry& PasswordThrottle::entry(const QString& key, qint64 now)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end())
        return *it;
    if (m_entries.size() >= m_maxEntries)
        makeRoom(now);
    return m_entries[key];
}

void PasswordThrottle::makeRoom(qint64 now)
{
    // First what is forgotten anyway, then, while still full, the entry whose
    // pause ended longest ago. Running checks keep theirs.
    m_entries.removeIf([&](const QHash<QString, Entry>::iterator it) {
        return !it->running && failures(*it, now) == 0;
    });
    while (m_entries.size() >= m_maxEntries) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (!it->running &&
                (oldest == m_entries.end() || pauseEnd(*it, now) < pauseEnd(*oldest, now)))
                oldest = it;
        }
        if (oldest == m_entries.end())
            return;
        m_entries.erase(oldest);
    }
}
