/*
 * Sets up the sign-on windows for each test. The constructor clears the server environment
 * variable, resets the window registry, registers the sign-on windows and routes window access
 * through the registry. It then installs the top-level error handler and seeds the in-memory
 * server with a two-row server list query and two matching server entries. The destructor drops
 * the error handler and the windows before the session members are destroyed. The trace helpers
 * strip quoting and time stamps so tests compare plain "place;event;detail;level" entries, and the
 * settings helpers read the session's INI file either as raw text or through QSettings.
 */
#include "signonfixture.h"

#include "findchild.h"
#include "signonwindows.h"
#include "toplevelerror.h"
#include "windowregistry.h"

#include "handlererrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QSettings>

// "Type" is stored as a qint16 so that the value carries a short type id, which the save tests
// check against QMetaType::Short.
QVariantMap kassaEintrag(const QVariant& id, const QString& firma, const QString& filiale,
                         const QString& ip, const QString& port, const QString& ns)
{
    return {{QStringLiteral("sys_ID"), id},
            {QStringLiteral("Firma"), firma},
            {QStringLiteral("FIL"), filiale},
            {QStringLiteral("ip"), ip},
            {QStringLiteral("PORT"), port},
            {QStringLiteral("NAMESPACE"), ns},
            {QStringLiteral("Type"), QVariant::fromValue<qint16>(0)}};
}

SignOnFixture::SignOnFixture()
{
    // Cleared before the windows are registered, so each fixture starts without this variable,
    // whatever the environment of the test run holds.
    qunsetenv("DORVANEL_SERVER");
    WindowRegistry::instance().reset();
    registerSignOnWindows();
    WindowAccess::setInstance(&access);
    installTopLevelErrorHandler();

    MemoryServer& s = *session.server;
    // The first column of each row ("1", "2") matches the key under which an entry is added below,
    // so a row chosen in the list has an entry to load.
    s.queries.insert(QStringLiteral("QN.KassaSW.ConnStrg"), [](const QVariantList&) {
        return MemoryServer::Rows{{QStringLiteral("1"), QStringLiteral("Zentrale")},
                                  {QStringLiteral("2"), QStringLiteral("Lager Nord")}};
    });
    s.add(QStringLiteral("QN.KassaSW"), QStringLiteral("1"),
          kassaEintrag(1, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("10.0.0.1"),
                       QStringLiteral("1972"), QStringLiteral("QUARNO")));
    s.add(QStringLiteral("QN.KassaSW"), QStringLiteral("2"),
          kassaEintrag(2, QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("10.0.0.2"),
                       QStringLiteral("1974"), QStringLiteral("LAGER")));
}

SignOnFixture::~SignOnFixture()
{
    HandlerErrors::setHandler({});
    // The windows and their timers go before the clock they were made with.
    WindowRegistry::instance().reset();
    // Deletes the windows that the reset scheduled with deleteLater now, while the session and its
    // clock still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

FMServer* SignOnFixture::server()
{
    return WindowRegistry::instance().window<FMServer>(QStringLiteral("FMServer"));
}

FMPass* SignOnFixture::pass()
{
    return WindowRegistry::instance().window<FMPass>(QStringLiteral("FMPass"));
}

QStringList SignOnFixture::trace() const
{
    QStringList entries;
    // Each line is taken by value so it can be unquoted in place. For example,
    // "\"t;FMPass.Form_Activate;Start;;40\"" loses its quotes, then everything up to and including
    // the first ';' is dropped. A line without ';' stays whole, because indexOf returns -1.
    for (QString line : session.traceLines()) {
        if (line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
            line = line.mid(1, line.size() - 2);
        entries << line.mid(line.indexOf(QLatin1Char(';')) + 1);
    }
    return entries;
}

QStringList SignOnFixture::trace(const QString& place) const
{
    QStringList entries;
    // The match is on place plus ';', so a place that only begins with the given text is not
    // picked up.
    for (const QString& entry : trace()) {
        if (entry.startsWith(place + QLatin1Char(';')))
            entries << entry;
    }
    return entries;
}

QString SignOnFixture::settingsText() const
{
    QFile f(session.settingsFile());
    // A missing or unreadable file gives an empty string instead of an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString SignOnFixture::setting(const QString& key) const
{
    // Reads through the "Login" group in INI format; a missing key comes back as an empty string.
    QSettings plain(session.settingsFile(), QSettings::IniFormat);
    return plain.value(QStringLiteral("Login/") + key).toString();
}

QLineEdit* SignOnFixture::field(QWidget* window, const char* name) const
{
    return findChildOrFail<QLineEdit>(window, QLatin1String(name));
}
