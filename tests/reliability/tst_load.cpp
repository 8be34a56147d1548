// The short run of the load driver (reliability_load): clients through the
// connector at once with a stalled one among them, then idle connections.
#include "loadrun.h"

#include <QTemporaryDir>
#include <QTest>

class TestLoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clientsAndIdleConnectionsAllServed();
};

void TestLoad::clientsAndIdleConnectionsAllServed()
{
    QTemporaryDir dir;
    LoadSettings settings;
    settings.dataDir = dir.filePath("data");
    settings.clients = 20;
    settings.milliseconds = 2000;
    settings.idleConnections = 150;
    settings.settleMs = 0;
    const LoadFigures figures = runLoad(settings);
    QVERIFY2(figures.errors.isEmpty(), qPrintable(figures.errors.join('\n')));
    QCOMPARE(figures.lostWrites, 0);
    QCOMPARE(figures.idleHeld, 150);
    QVERIFY(figures.saves > 0);
    QVERIFY(figures.refreshes > 0);
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"
