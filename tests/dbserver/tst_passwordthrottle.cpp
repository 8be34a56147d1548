#include <passwordthrottle.h>

#include <QtTest>

// How long password checks wait after wrong passwords, per source address
// and per user id, on a clock of the test's own: nothing here waits.
class TestPasswordThrottle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pauses_data();
    void pauses();
    void runningChecksTakeTurns();
    void tableStaysBounded();
    void stopWakesAndRefuses();
};

namespace
{
constexpr qint64 kDelay = 100;

// A check that ran: "fail A u" (address A, user u), "fit A u", "fail A" (no
// user id, as UserViaPasswort), or "+150" (the clock moves on 150 ms).
struct Script {
    qint64 now = 0;
    PasswordThrottle throttle{kDelay, [this] { return now; }};

    void run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1Char('+'))) {
                now += step.mid(1).toLongLong();
                continue;
            }
            const QStringList words = step.split(QLatin1Char(' '));
            const QString user = words.value(2);
            QVERIFY2(throttle.waitMs(words.at(1), user) == 0, qPrintable(step));
            QVERIFY(throttle.enter(words.at(1), user));
            throttle.leave(words.at(1), user,
                           words.at(0) == QLatin1String("fail") ? PasswordThrottle::Outcome::Fails
                                                                : PasswordThrottle::Outcome::Fits);
        }
    }
};
} // namespace

void TestPasswordThrottle::pauses_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("wait");

    QTest::newRow("nothing yet") << QStringList() << "A"
                                 << "u" << qint64(0);
    QTest::newRow("one wrong: the same address waits") << QStringList{"fail A u"} << "A"
                                                       << "v" << kDelay;
    QTest::newRow("one wrong: the same user id waits, from another address")
        << QStringList{"fail A u"} << "B"
        << "u" << kDelay;
    QTest::newRow("one wrong: others go at once") << QStringList{"fail A u"} << "B"
                                                  << "v" << qint64(0);
    QTest::newRow("the pause passes") << QStringList{"fail A u", "+60"} << "A"
                                      << "u" << kDelay - 60;
    QTest::newRow("the pause is over") << QStringList{"fail A u", "+100"} << "A"
                                       << "u" << qint64(0);
    QTest::newRow("each wrong one doubles it")
        << QStringList{"fail A u", "+100", "fail A u", "+200", "fail A u"} << "A"
        << "x" << 4 * kDelay;
    QTest::newRow("up to a hundred times the first")
        << QStringList{"fail A", "+100",  "fail A", "+200",   "fail A", "+400",
                       "fail A", "+800",  "fail A", "+1600",  "fail A", "+3200",
                       "fail A", "+6400", "fail A", "+10000", "fail A"}
        << "A"
        << "" << PasswordThrottle::kMaxFactor * kDelay;
    QTest::newRow("a search without user id counts for its address") << QStringList{"fail A"} << "A"
                                                                     << "u" << kDelay;
    QTest::newRow("a search without user id holds no user") << QStringList{"fail A"} << "B"
                                                            << "u" << qint64(0);
    QTest::newRow("a fitting password adds no pause")
        << QStringList{"fail A u", "+100", "fit A u"} << "A"
        << "u" << qint64(0);
    QTest::newRow("a fitting password clears its user id's count")
        << QStringList{"fail B u", "+100", "fail B u", "+200", "fit A u", "fail C u"} << "D"
        << "u" << kDelay;
    QTest::newRow("but not its address's count")
        << QStringList{"fail A u", "+100", "fail A u", "+200", "fit A u", "fail A v"} << "A"
        << "w" << 4 * kDelay;
    QTest::newRow("wrong passwords are forgotten after a while")
        << QStringList{"fail A u",
                       "+100",
                       "fail A u",
                       "+200",
                       "fail A u",
                       QStringLiteral("+%1").arg(PasswordThrottle::kForgetFactor * kDelay),
                       "fail A u"}
        << "A"
        << "u" << kDelay;
}

void TestPasswordThrottle::pauses()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, address);
    QFETCH(QString, user);
    Script script;
    script.run(steps);
    QTEST(script.throttle.waitMs(address, user), "wait");
}

// One check at a time per address and per user id: many connections of one
// guesser cannot check side by side.
void TestPasswordThrottle::runningChecksTakeTurns()
{
    qint64 now = 0;
    PasswordThrottle throttle(
        kDelay, [&] { return now; }, 100, 2);
    QVERIFY(throttle.enter(QStringLiteral("A"), QStringLiteral("u")));
    QCOMPARE(throttle.waitMs(QStringLiteral("A"), QStringLiteral("v")), -1);
    QCOMPARE(throttle.waitMs(QStringLiteral("B"), QStringLiteral("u")), -1);
    QCOMPARE(throttle.waitMs(QStringLiteral("B"), QStringLiteral("v")), 0);
    // At most maxChecks at once in all: each costs a slow hash and its memory.
    QVERIFY(throttle.enter(QStringLiteral("B"), QStringLiteral("v")));
    QCOMPARE(throttle.waitMs(QStringLiteral("C"), QString()), -1);
    throttle.leave(QStringLiteral("B"), QStringLiteral("v"), PasswordThrottle::Outcome::None);
    QCOMPARE(throttle.waitMs(QStringLiteral("C"), QString()), 0);
    // A check that found out nothing (the database failed) counts nothing.
    throttle.leave(QStringLiteral("A"), QStringLiteral("u"), PasswordThrottle::Outcome::None);
    QCOMPARE(throttle.waitMs(QStringLiteral("A"), QStringLiteral("u")), 0);
    QCOMPARE(throttle.entries(), 0);
}

// Guesses from ever new addresses and user ids do not grow the table without
// end; the newest failures are the ones kept.
void TestPasswordThrottle::tableStaysBounded()
{
    qint64 now = 0;
    PasswordThrottle throttle(
        kDelay, [&] { return now; }, 8);
    for (int i = 0; i < 100; ++i) {
        const QString address = QStringLiteral("10.0.0.%1").arg(i);
        const QString user = QStringLiteral("1||U%1").arg(i);
        QVERIFY(throttle.enter(address, user));
        throttle.leave(address, user, PasswordThrottle::Outcome::Fails);
        now += 1;
        QVERIFY2(throttle.entries() <= 8, qPrintable(QString::number(throttle.entries())));
    }
    QVERIFY(throttle.waitMs(QStringLiteral("10.0.0.99"), QString()) > 0);
    QVERIFY(throttle.waitMs(QString(), QStringLiteral("1||U99")) > 0);
    QCOMPARE(throttle.waitMs(QStringLiteral("10.0.0.0"), QStringLiteral("1||U0")), 0);
}

// The server's stop wakes a check that waits for its turn (it would otherwise
// hold the end for the whole pause) and refuses new ones.
void TestPasswordThrottle::stopWakesAndRefuses()
{
    PasswordThrottle throttle(60 * 1000);
    QVERIFY(throttle.enter(QStringLiteral("A"), QStringLiteral("u")));
    throttle.leave(QStringLiteral("A"), QStringLiteral("u"), PasswordThrottle::Outcome::Fails);
    bool entered = true;
    QThread* waiter = QThread::create(
        [&] { entered = throttle.enter(QStringLiteral("A"), QStringLiteral("u")); });
    waiter->start();
    // Stopped while the waiter waits, or before it asks: either way it gets no turn.
    throttle.stop();
    QVERIFY(waiter->wait(QDeadlineTimer(10000)));
    delete waiter;
    QVERIFY(!entered);
    QVERIFY(!throttle.enter(QStringLiteral("B"), QStringLiteral("v")));
}

QTEST_GUILESS_MAIN(TestPasswordThrottle)
#include "tst_passwordthrottle.moc"
