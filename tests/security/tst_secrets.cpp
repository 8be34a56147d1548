#include "anmeldung.h"
#include "global.h"
#include "netconnection.h"
#include "profil.h"
#include "signonfixture.h"
#include "testserver.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

// Passwords reach neither the trace file nor the stored profile in clear:
// sign-ons against the real server, successful and failing, and passwords
// typed into the sign-on window.
class TestSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.log())); }
    void signOnTracesNoPassword_data();
    void signOnTracesNoPassword();
    void profileHoldsNoPassword_data();
    void profileHoldsNoPassword();

private:
    TestServer m_server;
};

namespace
{
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The password in any form a file could hold it: UTF-8, UTF-16, Latin-1.
bool holds(const QByteArray& bytes, const QString& password)
{
    const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    return bytes.contains(password.toUtf8()) || bytes.contains(utf16) ||
           bytes.contains(password.toLatin1());
}
} // namespace

void TestSecrets::signOnTracesNoPassword_data()
{
    QTest::addColumn<QString>("personal");
    QTest::addColumn<QString>("passwort");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("traced"); // server errors are traced with their texts
    QTest::newRow("success") << "ABC"
                             << "demo" << true << false;
    QTest::newRow("wrong password") << "ABC"
                                    << "Geheim-42x" << false << false;
    QTest::newRow("inactive user") << "INA"
                                   << "inaktiv" << false << false;
    QTest::newRow("server error: no department") << "OAB"
                                                 << "ohneabt" << false << true;
    QTest::newRow("server error: no person") << "OPE"
                                             << "ohneper" << false << true;
}

void TestSecrets::signOnTracesNoPassword()
{
    QFETCH(QString, personal);
    QFETCH(QString, passwort);
    QFETCH(bool, ok);
    QFETCH(bool, traced);

    SessionFixture f;
    registerNetConnector();
    global.gKommandozeile = QStringLiteral("1 0 %1 %2 127.0.0.1 %3 QUARNO")
                                .arg(personal, passwort)
                                .arg(m_server.port());
    global.gKommandozeileGelesen = true;
    QCOMPARE(user_anmeld(), ok);
    if (global.gFactory)
        global.gFactory->Disconnect();

    const QByteArray trace = contents(f.traceFile());
    QCOMPARE(!trace.isEmpty(), traced);
    QVERIFY2(!holds(trace, passwort), trace.constData());
    QVERIFY(!holds(contents(f.settingsFile()), passwort));
    // Nor does any message shown carry it.
    for (const auto& box : f.boxes.shown)
        QVERIFY2(!box.text.contains(passwort), qPrintable(box.text));
}

void TestSecrets::profileHoldsNoPassword_data()
{
    QTest::addColumn<QString>("passwort");
    QTest::newRow("letters") << "geheim";
    QTest::newRow("umlauts and paragraph") << "Müßig§1";
    QTest::newRow("settings syntax") << "a b=c;#\"[x]";
    QTest::newRow("twenty characters") << "abcdefghij0123456789";
}

void TestSecrets::profileHoldsNoPassword()
{
    QFETCH(QString, passwort);
    SignOnFixture f;
    FMPass* w = f.pass();
    w->setUserText("ABC");
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QLineEdit* field = f.field(w, "BPASSWORT");
    field->setText(passwort); // keyClicks knows ASCII only
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!w->isVisible());

    // Stored once the sign-on with it succeeded, and only scrambled.
    AnmeldedatenSpeichern();
    QCOMPARE(PasswortVerschleiern(f.setting("Passwort")), passwort);
    QVERIFY(!holds(contents(f.session.settingsFile()), passwort));
    QVERIFY(!holds(contents(f.session.traceFile()), passwort));
}

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
