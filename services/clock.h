#pragma once

#include <QDateTime>
#include <QObject>
#include <memory>

// A timer whose time comes from the installed Clock. It behaves like the timer
// controls of the windows: while enabled it fires every interval; switching it
// on while it is on does not restart the count.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;

Q_SIGNALS:
    void timeout();
};

// All time the program sees: the wall clock, the seconds-since-midnight timer
// used for waiting, waiting itself while window events run, and timers.
// Tests install a clock they advance by hand.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() = 0;
    // Seconds since midnight, with fractions.
    virtual double timer() = 0;
    // Lets pending window events run for at most ms milliseconds.
    virtual void waitEvents(int ms) = 0;
    virtual ClockTimer* createTimer(QObject* parent) = 0;

    static Clock& instance();
    static void setInstance(Clock* clock);
};
