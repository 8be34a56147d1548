/*
 * Supplies the default Clock from the system time and Qt timers. instance returns the clock given
 * to setInstance, or this one while none is set, so setInstance(nullptr) restores it.
 */
#include "clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace
{
class SystemTimer : public ClockTimer
{
public:
    explicit SystemTimer(QObject* parent) : ClockTimer(parent)
    {
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    int interval() const override { return m_timer.interval(); }
    void setEnabled(bool on) override
    {
        if (!on)
            m_timer.stop();
        else if (!m_timer.isActive())
            m_timer.start();
    }
    bool isEnabled() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock : public Clock
{
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
    // Example: 01:00:00.250 gives 3600.25; at midnight the value falls back to 0.
    double timer() override { return QTime(0, 0).msecsTo(QTime::currentTime()) / 1000.0; }
    void waitEvents(int ms) override
    {
        if (!QCoreApplication::instance()) {
            // Without an application there is no event loop, so the thread only sleeps.
            QThread::msleep(static_cast<unsigned long>(ms));
            return;
        }
        // A local loop lets timers and window events run while we wait, without
        // spinning the processor.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The parent takes ownership through QObject.
    ClockTimer* createTimer(QObject* parent) override { return new SystemTimer(parent); }
};

SystemClock systemClock;
Clock* installed = nullptr;
} // namespace

Clock& Clock::instance()
{
    return installed ? *installed : systemClock;
}

void Clock::setInstance(Clock* clock)
{
    installed = clock;
}
