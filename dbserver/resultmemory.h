#pragma once

#include <QAtomicInteger>
#include <QtGlobal>

// What all connections of the server together hold in result sets and lists,
// in bytes (an estimate of their memory), and its bound. Thread-safe.
class ResultMemory
{
public:
    explicit ResultMemory(qint64 limit) : m_limit(limit) {}

    // Takes bytes when they fit under the bound; false (and nothing taken) otherwise.
    bool take(qint64 bytes)
    {
        if (m_used.fetchAndAddOrdered(bytes) + bytes <= m_limit)
            return true;
        m_used.fetchAndAddOrdered(-bytes);
        return false;
    }
    void give(qint64 bytes) { m_used.fetchAndAddOrdered(-bytes); }
    qint64 used() const { return m_used.loadAcquire(); }
    qint64 limit() const { return m_limit; }

private:
    const qint64 m_limit;
    QAtomicInteger<qint64> m_used = 0;
};
