/*
 * Keeps time only in m_now, starting at a fixed moment, and moves it only through setNow,
 * waitEvents or advance. Advancing steps the clock to each due timer in turn, fires it, and ends
 * at the target time.
 */
#include "fakeclock.h"

#include <QCoreApplication>

FakeClock::FakeClock() : m_now(QDate(2026, 12, 7), QTime(8, 53, 9)) {}

double FakeClock::timer()
{
    // Gives seconds since midnight of the current time. For example, 08:53:09 gives 31989.0.
    return QTime(0, 0).msecsTo(m_now.time()) / 1000.0;
}

void FakeClock::waitEvents(int ms)
{
    waitedMs += ms;
    advance(ms);
    QCoreApplication::processEvents();
}

ClockTimer* FakeClock::createTimer(QObject* parent)
{
    auto* t = new FakeTimer(this, parent);
    m_timers.append(t);
    return t;
}

void FakeClock::advance(qint64 ms)
{
    const QDateTime end = m_now.addMSecs(ms);
    for (;;) {
        FakeTimer* next = nullptr;
        for (const QPointer<FakeTimer>& t : m_timers) {
            // Deleted timers leave null QPointers, which are skipped. Of equally due timers, the
            // one earlier in the list fires first.
            if (t && t->m_enabled && t->m_due <= end && (!next || t->m_due < next->m_due))
                next = t;
        }
        if (!next)
            break;
        m_now = next->m_due;
        // The next due time is set before emitting, so a slot sees it. An interval of 0 still
        // moves on by 1 ms, so the loop cannot spin at one instant.
        next->m_due = m_now.addMSecs(qMax(1, next->m_interval));
        Q_EMIT next->timeout();
    }
    m_now = end;
}

void FakeTimer::setEnabled(bool on)
{
    if (on && !m_enabled)
        m_due = m_clock->now().addMSecs(qMax(1, m_interval));
    m_enabled = on;
}
