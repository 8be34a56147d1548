#pragma once

#include "clock.h"

#include <QList>
#include <QPointer>

// A clock that moves only when told. Waiting advances it by the time waited,
// and timers fire as the clock passes their due time.
class FakeClock : public Clock
{
public:
    FakeClock();

    QDateTime now() override { return m_now; }
    double timer() override;
    void waitEvents(int ms) override;
    ClockTimer* createTimer(QObject* parent) override;

    void setNow(const QDateTime& now) { m_now = now; }
    // Moves the clock on, firing due timers in time order.
    void advance(qint64 ms);

    qint64 waitedMs = 0; // total time spent in waitEvents

private:
    friend class FakeTimer;
    QDateTime m_now;
    QList<QPointer<class FakeTimer>> m_timers;
};

class FakeTimer : public ClockTimer
{
    Q_OBJECT
public:
    FakeTimer(FakeClock* clock, QObject* parent) : ClockTimer(parent), m_clock(clock) {}

    void setInterval(int ms) override { m_interval = ms; }
    int interval() const override { return m_interval; }
    void setEnabled(bool on) override;
    bool isEnabled() const override { return m_enabled; }

private:
    friend class FakeClock;
    FakeClock* m_clock;
    int m_interval = 0;
    bool m_enabled = false;
    QDateTime m_due;
};
