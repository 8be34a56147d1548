/*
 * Each test gets a fresh session, fakes, an in-memory server and a temporary folder for its trace
 * and settings files. The destructor undoes the constructor's steps in reverse order. The saved
 * Temp value, and whether Temp was set at all, let it restore the environment exactly.
 */
#include "sessionfixture.h"

#include "global.h"
#include "settingsstore.h"
#include "tracelog.h"

#include <QFile>
#include <QStringDecoder>

SessionFixture::SessionFixture()
    : m_oldTemp(qgetenv("Temp")), m_hadTemp(qEnvironmentVariableIsSet("Temp"))
{
    global = Global{};
    // Temp points at the temporary folder for the fixture's lifetime; the destructor puts back the
    // saved value or removes the variable.
    qputenv("Temp", QFile::encodeName(dir.path()));
    SettingsStore::setFile(settingsFile());
    MessageBoxes::setInstance(&boxes);
    Clock::setInstance(&clock);
    ProcessEnd::setInstance(&processEnd);
    WindowAccess::setInstance(&windows);
    // Connection objects created from here on share this server's one state; the destructor
    // removes the registration under kConnectionProgId.
    server = MemoryServer::install();
    global.gVerbindungsString = QStringLiteral("cn_iptcp:127.0.0.1[1973]:QUARNO");
    // Connection data as the profile's defaults give them: the command that
    // tells the server process takes numbers only, and data not of their form
    // connect nowhere.
    global.gFirma = QStringLiteral("1");
    global.gFiliale = QStringLiteral("0");
    global.gServerIP = QStringLiteral("127.0.0.1");
    global.gPort = QStringLiteral("1973");
    global.gNamespace = QStringLiteral("QUARNO");
}

SessionFixture::~SessionFixture()
{
    // The session is reset before the fakes are uninstalled, so no later test sees this test's
    // connection data.
    global = Global{};
    DbConnectionRegistry::remove(kConnectionProgId);
    WindowAccess::setInstance(nullptr);
    ProcessEnd::setInstance(nullptr);
    Clock::setInstance(nullptr);
    MessageBoxes::setInstance(nullptr);
    SettingsStore::setFile(QString());
    // m_hadTemp tells an unset Temp from an empty one, which the saved bytes alone cannot.
    if (m_hadTemp)
        qputenv("Temp", m_oldTemp);
    else
        qunsetenv("Temp");
}

QString SessionFixture::traceFile() const
{
    return TraceLog::filePath();
}

QString SessionFixture::settingsFile() const
{
    return dir.filePath(QStringLiteral("Cache Login.ini"));
}

QStringList SessionFixture::traceLines() const
{
    QFile f(traceFile());
    // A trace file not yet written gives an empty list, not a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The file is decoded in the system's locale encoding and split on CR LF only. A trailing CR
    // LF leaves one empty last piece, which is dropped, so "a\r\nb\r\n" gives two lines.
    QStringDecoder decode(QStringDecoder::System);
    QString text = decode(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
