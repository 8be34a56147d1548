#include <stopping.h>

#include <QTest>
#include <QThread>
#include <atomic>

// A connection thread that waits (a delay after wrong passwords) is woken as
// soon as the server stops, so that the wait never holds up its end.
class TestStopping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitEndsWhenTheServerStops();
    void waitEndsAtItsDeadline();
};

void TestStopping::waitEndsWhenTheServerStops()
{
    Stopping stopping;
    std::atomic<int> woken = -1;
    std::unique_ptr<QThread> waiter(
        QThread::create([&] { woken = stopping.wait(QDeadlineTimer(600000)) ? 1 : 0; }));
    waiter->start();
    stopping.raise();
    QVERIFY(waiter->wait(QDeadlineTimer(10000)));
    QCOMPARE(woken.load(), 1);
    QVERIFY(stopping.isRaised());
    // Once stopped, no wait waits.
    QVERIFY(stopping.wait(QDeadlineTimer(QDeadlineTimer::Forever)));
}

void TestStopping::waitEndsAtItsDeadline()
{
    const Stopping stopping;
    QVERIFY(!stopping.wait(QDeadlineTimer(20)));
    QVERIFY(!stopping.isRaised());
}

QTEST_GUILESS_MAIN(TestStopping)
#include "tst_stopping.moc"
