#include <messages.h>
#include <serverprocess.h>
#include <testserver.h>
#include <wireclient.h>

#include <QCborArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// An import beside a running server: clients of the namespace being imported
// into are told so at once, and a namespace that an import makes is there only
// once the import has committed.
class TestImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesDuringAnImportAreRefusedPlainly();
    void killedImportLeavesNoNamespace();

private:
    // Starts an import of file into ns on the test server's storage.
    void startImport(QProcess* process, const QString& ns, const QString& file);
    // Waits until the import has opened its namespace and loads.
    void waitUntilLoading(QProcess* process);
    QString writeFile(const QString& name, const QByteArray& content);

    TestServer m_server;
    QTemporaryDir m_dir;
    QString m_largeFile;
};

void TestImport::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
    // Company 7 is not in the demo data: long enough to be still loading
    // when the test acts, and it is killed then.
    QByteArray content = "DORVANEL-DATA\t1\nTRUCK\t7\t01\tLKW\n";
    for (int i = 1; i <= 200000; ++i)
        content += "DOCUMENT\t7\tLS\t" + QByteArray::number(i) + "\t2026-03-01\t01\n";
    m_largeFile = writeFile(QStringLiteral("large.txt"), content);
}

QString TestImport::writeFile(const QString& name, const QByteArray& content)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

void TestImport::startImport(QProcess* process, const QString& ns, const QString& file)
{
    QStringList arguments{QStringLiteral("--data"),      m_server.dataDir(),
                          QStringLiteral("--namespace"), ns,
                          QStringLiteral("--import"),    file};
    if (!m_server.databaseUrl().isEmpty())
        arguments << QStringLiteral("--database-url") << m_server.databaseUrl();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(ServerProcess::program(), arguments);
    QVERIFY(process->waitForStarted());
}

void TestImport::waitUntilLoading(QProcess* process)
{
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("Import in Namespace") && timer.elapsed() < 30000 &&
           process->state() == QProcess::Running) {
        process->waitForReadyRead(100);
        output += process->readAll();
    }
    QVERIFY2(output.contains("Import in Namespace"), output.constData());
    QCOMPARE(process->state(), QProcess::Running);
}

void TestImport::writesDuringAnImportAreRefusedPlainly()
{
    WireClient client;
    QVERIFY(client.connectTo(m_server.port()));
    const QCborArray row =
        client.query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ListeLkw"), {"1", "", "LS"})
            .value(Wire::Key::Rows)
            .toArray()
            .first()
            .toArray();
    const QString key =
        QStringLiteral("LS  %1").arg(row.at(1).toInteger(), 8, 10, QLatin1Char('0'));
    const QCborValue day(QCborKnownTags(1004),
                         QDate::fromString(row.at(2).toString(), QStringLiteral("dd.MM.yyyy"))
                             .toString(Qt::ISODate));

    QProcess import;
    startImport(&import, QStringLiteral("QUARNO"), m_largeFile);
    waitUntilLoading(&import);
    QElapsedTimer timer;
    timer.start();
    const QList<QCborMap> responses = {
        client.invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("setlkwnr"),
                      {"1", key, "02", day}),
        client.invoke(QStringLiteral("QN.Windows"), QStringLiteral("Xecute"),
                      {QStringLiteral("S ^IMPORT=1")})};
    // Either the write goes through (PostgreSQL: nothing it touches is locked)
    // or it is refused at once in plain German; never an engine's message.
    for (const QCborMap& response : responses) {
        const QString text = response.value(Wire::Key::ErrorText).toString();
        QVERIFY2(response.value(Wire::Key::Ok).toBool() ||
                     (response.value(Wire::Key::ErrorNumber).toInteger() == Wire::Error::Storage &&
                      text.startsWith(QStringLiteral("Import läuft"))),
                 qPrintable(response.toCborValue().toDiagnosticNotation()));
    }
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(import.state(), QProcess::Running);
    import.kill();
    import.waitForFinished();

    // The killed import left nothing, and writing works again.
    QCOMPARE(client.query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"), {"7"})
                 .value(Wire::Key::Rows)
                 .toArray()
                 .size(),
             0);
    QVERIFY(client
                .invoke(QStringLiteral("Auftrag.Lkw"), QStringLiteral("setlkwnr"),
                        {"1", key, "03", day})
                .value(Wire::Key::Ok)
                .toBool());
}

void TestImport::killedImportLeavesNoNamespace()
{
    QProcess import;
    startImport(&import, QStringLiteral("NEU"), m_largeFile);
    waitUntilLoading(&import);
    import.kill();
    import.waitForFinished();
    WireClient client;
    QVERIFY(!client.connectTo(m_server.port(), QStringLiteral("NEU"), false));

    // A later import makes it, and then it is there.
    const QString small =
        writeFile(QStringLiteral("small.txt"), "DORVANEL-DATA\t1\nTRUCK\t1\t01\tLKW\n"
                                               "USER\t1\tABC\tgeheim\tJ\tAnna\t100\t10\t21\t1\n");
    QProcess again;
    startImport(&again, QStringLiteral("NEU"), small);
    QVERIFY(again.waitForFinished(60000));
    QVERIFY2(again.exitCode() == 0, again.readAll().constData());
    WireClient later;
    QVERIFY(later.connectTo(m_server.port(), QStringLiteral("NEU"), false));
    QVERIFY(later.anmelden(QStringLiteral("1||ABC"), QStringLiteral("geheim")));
    QCOMPARE(later.query(QStringLiteral("Auftrag.Lkw"), QStringLiteral("ParLkw"), {"1"})
                 .value(Wire::Key::Rows)
                 .toArray()
                 .size(),
             1);
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
