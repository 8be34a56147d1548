#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

// Raised once, when the server stops. Connection threads look at it between
// requests, and a thread that has to wait (a delay after wrong passwords)
// waits through wait(), which returns as soon as the server stops, so that no
// connection holds up the end of the server. Thread-safe.
class Stopping
{
public:
    void raise()
    {
        const QMutexLocker lock(&m_mutex);
        m_raised = true;
        m_condition.wakeAll();
    }

    bool isRaised() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_raised;
    }

    // Waits until the deadline or the server stops; true when it stops.
    bool wait(QDeadlineTimer deadline) const
    {
        QMutexLocker lock(&m_mutex);
        while (!m_raised && m_condition.wait(&m_mutex, deadline)) {
        }
        return m_raised;
    }

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_condition;
    bool m_raised = false;
};
