/*
 * Checks VerlaufSchreiben, which adds one line per call to a trace file, and
 * TraceLog::formatEntry, which builds such a line from a time and four fields. Each line is a time
 * stamp and the fields joined by semicolons, wrapped in double quotes and ended by CRLF.
 * SessionFixture supplies a clock that can be set, the trace file and its lines read back, so each
 * entry can be compared whole.
 */
#include "sessionfixture.h"
#include "settingsstore.h"
#include "tracelog.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestTraceLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
    void appendsLinesWithCrLf();
    void timeStampRepeatsMonthAndSecond();
    void missingFolderIsQuiet();
};

void TestTraceLog::entries_data()
{
    QTest::addColumn<QString>("ort");
    QTest::addColumn<QString>("ereignis");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");

    // 14:05:07 on 3 Feb 2009 gets the suffix .27, which is the month 2 followed by the second 7.
    const QString stamp = QStringLiteral("03.02.09 14:05:07.27");
    QTest::newRow("empty detail") << "FMPass.BuAusst_Click"
                                  << "Start"
                                  << "" << 40 << "\"" + stamp + ";FMPass.BuAusst_Click;Start;;40\"";
    QTest::newRow("level 0") << "cacheapi.Ende"
                             << "Ende ENDE"
                             << "es folgt end" << 0
                             << "\"" + stamp + ";cacheapi.Ende;Ende ENDE;es folgt end;0\"";
    QTest::newRow("level 255") << "p"
                               << "e"
                               << "d" << 255 << "\"" + stamp + ";p;e;d;255\"";
    // Fields are not escaped: a semicolon inside ort or detail stays, so the line no longer splits
    // into exactly five fields.
    QTest::newRow("semicolon inside a field") << "a;b"
                                              << "e"
                                              << "x;y" << 0 << "\"" + stamp + ";a;b;e;x;y;0\"";
    // Double quotes inside a field are written as they are, even though the whole line is wrapped
    // in quotes.
    QTest::newRow("double quote unchanged") << "p"
                                            << "S P0=\"x\""
                                            << "" << 0 << "\"" + stamp + ";p;S P0=\"x\";;0\"";
}

void TestTraceLog::entries()
{
    QFETCH(QString, ort);
    QFETCH(QString, ereignis);
    QFETCH(QString, detail);
    QFETCH(int, level);
    QFETCH(QString, expected);

    SessionFixture f;
    f.clock.setNow(QDateTime(QDate(2009, 2, 3), QTime(14, 5, 7)));
    // level is cast to quint8, so the rows keep to 0 through 255.
    VerlaufSchreiben(ort, ereignis, detail, static_cast<quint8>(level));
    QCOMPARE(f.traceLines(), QStringList{expected});
}

void TestTraceLog::appendsLinesWithCrLf()
{
    SessionFixture f;
    VerlaufSchreiben(QStringLiteral("a"), QStringLiteral("Start"), QString(), 0);
    VerlaufSchreiben(QStringLiteral("ä"), QStringLiteral("Ende"), QString(), 0);
    QFile file(f.traceFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Two calls give exactly two CRLF endings, and the last one ends the file.
    QCOMPARE(bytes.count("\r\n"), 2);
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(f.traceLines().size(), 2);
    // ä in ort must read back unchanged through the fixture.
    QVERIFY(f.traceLines().at(1).contains(QStringLiteral(";ä;Ende;;0")));
}

void TestTraceLog::timeStampRepeatsMonthAndSecond()
{
    // Month 12 and second 9 give .129, while month 1 and second 0 give .10, so the suffix has no
    // fixed width.
    QCOMPARE(TraceLog::formatEntry(QDateTime(QDate(2026, 12, 7), QTime(8, 53, 9)), "p", "e", "", 0),
             QStringLiteral("\"07.12.26 08:53:09.129;p;e;;0\""));
    QCOMPARE(TraceLog::formatEntry(QDateTime(QDate(2026, 1, 5), QTime(0, 0, 0)), "p", "e", "", 0),
             QStringLiteral("\"05.01.26 00:00:00.10;p;e;;0\""));
}

void TestTraceLog::missingFolderIsQuiet()
{
    SessionFixture f;
    const QString missing = f.dir.filePath(QStringLiteral("gibt-es-nicht"));
    // Temp is pointed at a folder that does not exist. Writing must neither fail the test nor
    // create that folder.
    qputenv("Temp", QFile::encodeName(missing));
    VerlaufSchreiben(QStringLiteral("p"), QStringLiteral("e"), QString(), 0);
    QVERIFY(!QDir(missing).exists());
}

QTEST_GUILESS_MAIN(TestTraceLog)
#include "tst_tracelog.moc"
