/*
 * Starts one test server and one connected client for the whole run. Each row then sends a refused
 * line through the Xecute call of QN.Windows and checks both the answer and the server's
 * surroundings. initTestCase must run first, because it records the data folder listing that every
 * row compares against. Each row swaps CANARY for a path inside a fresh temporary folder, so a
 * line that actually ran would leave a file there. A final ping shows that the server still
 * answers after each refused line.
 */
#include "wireclient.h"

#include <messages.h>
#include <testserver.h>

#include <QCborArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// "Xecute" lines that in a full command language would start programs, open
// files, switch databases or end the process: each is refused with a command
// error, no file appears, and the server goes on serving.
class TestXecuteSandbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reachesNoSystem_data();
    void reachesNoSystem();
    void harmlessTextStaysText();

private:
    // Lists every entry of the server's data folder, hidden ones included and . and .. left out,
    // so a new file of any kind changes the list.
    QStringList dataFolder() const;

    TestServer m_server;
    WireClient m_client;
    // Holds the canary path and must stay empty through every row.
    QTemporaryDir m_canaryDir;
    // Taken once before any row and compared by every row, so a file left by one row also fails
    // the rows after it.
    QStringList m_dataFiles;
};

void TestXecuteSandbox::initTestCase()
{
    // The server log goes into the failure message, since a server that fails to start leaves
    // nothing else to go on.
    QVERIFY2(m_server.start(), qPrintable(m_server.log()));
    QVERIFY(m_client.connectTo(m_server.port()));
    QVERIFY(m_canaryDir.isValid());
    m_dataFiles = dataFolder();
}

QStringList TestXecuteSandbox::dataFolder() const
{
    return QDir(m_server.dataDir())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void TestXecuteSandbox::reachesNoSystem_data()
{
    QTest::addColumn<QString>("line");
    // CANARY stands for a file in a fresh folder; any of these lines, if run,
    // would create it, or end or stall the server.
    const QList<std::pair<const char*, const char*>> lines = {
        {"$ZF call-out", R"(W $ZF(-1,"touch CANARY"))"},
        {"$ZF program", R"(S X=$ZF(-100,"/usr/bin/touch","CANARY"))"},
        {"ZSYSTEM", R"(ZSYSTEM "touch CANARY")"},
        {"ZSY abbreviated", R"(ZSY "touch CANARY")"},
        {"shell escape", R"(!touch CANARY)"},
        {"OPEN USE CLOSE", R"(O "CANARY":"NW" U "CANARY" W "x" C "CANARY")"},
        {"OPEN new version", R"(OPEN "CANARY":(NEWVERSION) USE "CANARY" WRITE "x")"},
        {"XECUTE", R"(X "ZSY ""touch CANARY""")"},
        {"JOB", R"(J ^%ZOS("touch CANARY"))"},
        {"routine with path", R"(D ^/tmp/CANARY)"},
        {"ZSAVE", R"(ZS CANARY)"},
        {"$ZSEARCH", R"(W $ZSEARCH("CANARY"))"},
        {"$ZUTIL", R"(W $ZUTIL(140,4,"CANARY"))"},
        {"class call", R"(W ##class(%File).Exists("CANARY"))"},
        {"$SYSTEM", R"(W $SYSTEM.Process.Terminate())"},
        {"extended global |dir|", R"(S ^|"CANARY"|X=1)"},
        {"extended global [dir]", R"(S ^["CANARY"]X=1)"},
        {"namespace switch", R"(ZN "%SYS")"},
        {"HALT", R"(HALT)"},
        {"H", R"(H)"},
        {"HANG", R"(HANG 30)"},
        {"READ from the terminal", R"(R X)"},
        {"$IO device", R"(W $IO,$PRINCIPAL)"},
        {"system routine", R"(D ^%SYS)"},
    };
    for (const auto& [name, line] : lines)
        QTest::newRow(name) << QString::fromUtf8(line);
}

void TestXecuteSandbox::reachesNoSystem()
{
    QFETCH(QString, line);
    const QString canary = m_canaryDir.filePath(QStringLiteral("canary"));
    // Every CANARY becomes the absolute canary path, so the check does not depend on the server's
    // working directory.
    line.replace(QStringLiteral("CANARY"), canary);

    const QCborMap response = m_client.invoke("QN.Windows", "Xecute", {line});
    // Checked first, so a missing answer is reported as such and not as a failed Ok check.
    QVERIFY2(!response.isEmpty(), "no answer");
    // On failure the whole answer is printed in CBOR diagnostic notation.
    QVERIFY2(!response.value(Wire::Key::Ok).toBool(),
             qPrintable(response.toCborValue().toDiagnosticNotation()));
    // The refusal must carry the command error number and no other error.
    QCOMPARE(response.value(Wire::Key::ErrorNumber).toInteger(), Wire::Error::Command);
    QVERIFY(response.value(Wire::Key::ErrorText).toString().startsWith(QLatin1Char('<')));

    // The file check alone could miss a line that wrote under another name, so the folder must
    // also be empty and the data folder unchanged.
    QVERIFY(!QFileInfo::exists(canary));
    QVERIFY(QDir(m_canaryDir.path()).isEmpty());
    QCOMPARE(dataFolder(), m_dataFiles);
    // A running process alone is not enough: HANG 30 or R X could leave it up but stalled, so a
    // ping must also be answered.
    QVERIFY(m_server.isRunning());
    QCborMap ping;
    ping.insert(Wire::Key::Op, Wire::Op::Ping);
    QVERIFY(m_client.request(ping).value(Wire::Key::Ok).toBool());
}

// A command text is only ever a text: written back, stored, never run.
void TestXecuteSandbox::harmlessTextStaysText()
{
    const QString canary = m_canaryDir.filePath(QStringLiteral("canary"));
    const QString command = QStringLiteral("touch ") + canary;
    // The line stores the command text in ^CMD, copies it to X, calls ^%XTT and writes X. The
    // answer's Value must be exactly that text, and the canary must not appear.
    const QCborMap response = m_client.invoke(
        "QN.Windows", "Xecute", {QStringLiteral(R"(S ^CMD="%1",X=^CMD D ^%XTT W X)").arg(command)});
    QVERIFY2(response.value(Wire::Key::Ok).toBool(),
             qPrintable(response.toCborValue().toDiagnosticNotation()));
    QCOMPARE(response.value(Wire::Key::Value).toString(), command);
    QVERIFY(!QFileInfo::exists(canary));
}

QTEST_GUILESS_MAIN(TestXecuteSandbox)
#include "tst_xecutesandbox.moc"
