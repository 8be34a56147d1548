/*
 * Tests that Ende unloads the loaded windows newest first, keeps going when a window's unload
 * handler throws, ends the process once and then throws ProgramEnded. The trace shows a start
 * entry and, unless a handler has already ended the process, an end entry.
 */
#include "ende.h"
#include "sessionfixture.h"

#include <QTest>

class TestEnde : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unloadsNewestFirstAndMainEnds();
    void failingHandlerDoesNotStopOthers();
    void withoutWindows();
};

void TestEnde::unloadsNewestFirstAndMainEnds()
{
    SessionFixture f;
    // FMStart's handler ends the process itself, so only the start entry is traced and the process
    // still ends just once.
    f.windows.loaded = {{"FMStart", [] { endProcess(0); }}, {"FMServer", {}}, {"FMPass", {}}};
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, Ende());
    QCOMPARE(f.windows.unloadOrder, (QStringList{"FMPass", "FMServer", "FMStart"}));
    QCOMPARE(f.processEnd.ends, 1);
    const QStringList trace = f.traceLines();
    QCOMPARE(trace.size(), 1);
    QVERIFY(trace[0].endsWith(";cacheapi.Ende;Start ENDE;;0\""));
}

void TestEnde::failingHandlerDoesNotStopOthers()
{
    SessionFixture f;
    // One handler throws a DbError and one a std::runtime_error; neither stops the later unloads.
    f.windows.loaded = {{"FMStart", [] { throw DbError(-1, "weg"); }},
                        {"FMServer", [] { throw std::runtime_error("kaputt"); }},
                        {"frmAbout", {}}};
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, Ende());
    QCOMPARE(f.windows.unloadOrder, (QStringList{"frmAbout", "FMServer", "FMStart"}));
    QCOMPARE(f.processEnd.ends, 1);
    const QStringList trace = f.traceLines();
    QCOMPARE(trace.size(), 2);
    QVERIFY(trace[1].endsWith(";cacheapi.Ende;Ende ENDE;es folgt end;0\""));
}

void TestEnde::withoutWindows()
{
    SessionFixture f;
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, Ende());
    // With no windows loaded, both the start and the end entry are traced.
    QCOMPARE(f.traceLines().size(), 2);
}

QTEST_GUILESS_MAIN(TestEnde)
#include "tst_ende.moc"
